#!/usr/bin/env bash
# Network-namespace harness: a "renderer" and a "controller" namespace joined by a veth pair,
# with TEST-NET addresses that exist only inside them. Everything the renderer multicasts or
# serves stays between the two namespaces; the root namespace's interfaces and routes are never
# touched (veth ends are created directly inside the namespaces).
set -euo pipefail

readonly PREFIX=zemor
readonly OWNER_DIR=/run/zemor-netns

# Interface names are per namespace, so they are the same for every id.
readonly R_DEV0=vren0 C_DEV0=vctl0   # first pair
readonly R_DEV1=vren1 C_DEV1=vctl1   # second pair (add-iface)
readonly R_ADDR0=192.0.2.1 C_ADDR0=192.0.2.2 NET0_LEN=24
readonly R_ADDR1=198.51.100.1 C_ADDR1=198.51.100.2 NET1_LEN=24
readonly MCAST_ROUTE=239.0.0.0/8

readonly EXIT_FAIL=1 EXIT_USAGE=2 EXIT_NOT_ROOT=4

prog=$(basename "$0")

usage() {
  cat <<EOF
Usage: $prog <command> [arguments]

Creates and removes a pair of network namespaces for tests and for running the renderer safely:
  ${PREFIX}-<id>-renderer    $R_DEV0 $R_ADDR0/$NET0_LEN   (second interface: $R_DEV1 $R_ADDR1/$NET1_LEN)
  ${PREFIX}-<id>-controller  $C_DEV0 $C_ADDR0/$NET0_LEN   (second interface: $C_DEV1 $C_ADDR1/$NET1_LEN)
joined by a veth pair ($R_DEV0 <-> $C_DEV0), lo and links up, multicast on, a $MCAST_ROUTE route on
$R_DEV0/$C_DEV0, no default route, IPv6 off. <id> is chosen by the caller (letters, digits, '_', '.', '-';
at most 32 characters), e.g. derived from a PID, so that two runs never collide.

Commands:
  up <id> [--owner PID]      create both namespaces and the first veth pair (fails if they exist).
                             With --owner, 'prune' removes them once PID has exited.
  down <id>                  remove both namespaces and their veths; ends processes still running
                             inside them (TERM, then KILL after 2 s). Idempotent.
  exec <id> renderer|controller [--user NAME] -- <cmd> [args...]
                             run a command inside a namespace (as NAME, if given). Its exit code
                             is passed through.
  add-iface <id>             add the second veth pair ($R_DEV1 <-> $C_DEV1, 198.51.100.0/24).
  del-iface <id>             remove it (idempotent).
  addr-add <id> <cidr> [dev] add an address in the renderer namespace (dev defaults to $R_DEV0).
  addr-del <id> <cidr> [dev] remove it (idempotent).
  link <id> up|down [dev]    set a renderer-side link up or down (dev defaults to $R_DEV0).
  info <id>                  print the names and addresses as KEY=value lines (no root needed).
  status <id>                show links, addresses and routes of both namespaces.
  list                       list the harness's namespaces.
  prune                      remove namespaces whose --owner process has exited.
  -h, --help                 this text.

Exit codes: 0 success, 1 failure, 2 usage error, 4 not run as root.

Examples:
  sudo $prog up demo
  sudo $prog exec demo controller -- gssdp-discover -i $C_DEV0 --timeout=3
  sudo $prog down demo
EOF
}

die() {
  local code=$1
  shift
  echo "$prog: $*" >&2
  exit "$code"
}

log() { echo "$prog: $*" >&2; }

need_root() {
  if [[ $(id -u) -ne 0 ]]; then
    die $EXIT_NOT_ROOT "must be run as root (network namespaces need CAP_SYS_ADMIN and CAP_NET_ADMIN); try: sudo $0 $*"
  fi
  command -v ip >/dev/null 2>&1 || die $EXIT_FAIL "'ip' not found: install iproute2 (scripts/install-deps.sh)"
}

check_id() {
  [[ $# -ge 1 && -n $1 ]] || die $EXIT_USAGE "missing <id> (see --help)"
  [[ $1 =~ ^[A-Za-z0-9_.-]{1,32}$ && $1 != .* ]] ||
    die $EXIT_USAGE "bad id '$1': use 1-32 letters, digits, '_', '.', '-' (not starting with '.')"
}

rns() { echo "${PREFIX}-$1-renderer"; }
cns() { echo "${PREFIX}-$1-controller"; }

ns_exists() { [[ -e /run/netns/$1 ]]; }

# Runs "ip" inside a namespace; never in the root namespace.
nsip() {
  local ns=$1
  shift
  ip -n "$ns" "$@"
}

# Processes inside a namespace, except this script and its callers (a caller whose main thread
# sits inside the namespace must not be ended by its own "down").
pids_in() {
  local -A mine=()
  local p=$BASHPID pid
  while [[ $p =~ ^[0-9]+$ && $p -gt 1 ]]; do
    mine[$p]=1
    p=$(awk '/^PPid:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 1)
  done
  for pid in $(ip netns pids "$1" 2>/dev/null || true); do
    if [[ -z ${mine[$pid]:-} && -d /proc/$pid ]]; then
      echo "$pid"
    fi
  done
}

remove_ns() {
  local ns=$1
  ns_exists "$ns" || return 0
  local -a pids
  mapfile -t pids < <(pids_in "$ns")
  if [[ ${#pids[@]} -gt 0 ]]; then
    log "ending processes still in $ns: ${pids[*]}"
    kill -TERM "${pids[@]}" 2>/dev/null || true
    local tries=20
    while ((tries-- > 0)); do
      mapfile -t pids < <(pids_in "$ns")
      [[ ${#pids[@]} -eq 0 ]] && break
      sleep 0.1
    done
    if [[ ${#pids[@]} -gt 0 ]]; then
      kill -KILL "${pids[@]}" 2>/dev/null || true
    fi
  fi
  # Deleting one end of a veth pair deletes the other end too.
  local dev
  for dev in $R_DEV0 $R_DEV1 $C_DEV0 $C_DEV1; do
    nsip "$ns" link del "$dev" 2>/dev/null || true
  done
  ip netns del "$ns" 2>/dev/null || true
  ns_exists "$ns" && die $EXIT_FAIL "could not remove namespace $ns"
  return 0
}

# IPv4 only: no link-local IPv6 addresses (and no IPv6 duplicate-address detection delaying
# binds) on the test links. Set before the veths exist so that they inherit it.
disable_ipv6() {
  local ns=$1 key
  for key in all default; do
    if [[ -e /proc/sys/net/ipv6/conf/$key/disable_ipv6 ]]; then
      ip netns exec "$ns" sh -c "echo 1 > /proc/sys/net/ipv6/conf/$key/disable_ipv6"
    fi
  done
}

# Waits (bounded, about 3 s) until a link's carrier is up, so that callers can send at once.
wait_carrier() {
  local ns=$1 dev=$2 tries=60
  while ((tries-- > 0)); do
    if nsip "$ns" link show dev "$dev" 2>/dev/null | grep -q 'state UP'; then
      return 0
    fi
    sleep 0.05
  done
  log "warning: $dev in $ns is not up yet"
}

# Configures one side of a veth pair that already sits in namespace $1.
setup_link() {
  local ns=$1 dev=$2 cidr=$3
  nsip "$ns" addr add "$cidr" dev "$dev"
  nsip "$ns" link set dev "$dev" multicast on
  nsip "$ns" link set dev "$dev" up
}

# Exit traps that undo a half-done "up" or "add-iface"; cleanup_id is global so the traps see it.
cleanup_id=""
undo_up() {
  local rc=$?
  log "up failed; removing what was created"
  remove_ns "$(rns "$cleanup_id")" || true
  remove_ns "$(cns "$cleanup_id")" || true
  rm -f "$OWNER_DIR/$cleanup_id"
  exit $rc
}
undo_add_iface() {
  local rc=$?
  log "add-iface failed; removing $R_DEV1"
  nsip "$(rns "$cleanup_id")" link del "$R_DEV1" 2>/dev/null || true
  exit $rc
}

cmd_up() {
  local id="" owner=""
  while [[ $# -gt 0 ]]; do
    case $1 in
      --owner)
        [[ $# -ge 2 && $2 =~ ^[0-9]+$ ]] || die $EXIT_USAGE "--owner needs a PID"
        owner=$2
        shift 2
        ;;
      -*) die $EXIT_USAGE "unknown option '$1' for up" ;;
      *)
        [[ -z $id ]] || die $EXIT_USAGE "unexpected argument '$1'"
        id=$1
        shift
        ;;
    esac
  done
  check_id "$id"
  need_root up "$id"
  local r c
  r=$(rns "$id")
  c=$(cns "$id")
  if ns_exists "$r" || ns_exists "$c"; then
    die $EXIT_FAIL "namespaces for id '$id' already exist (run: $prog down $id)"
  fi
  # On any failure below (set -e exits), leave nothing behind.
  cleanup_id=$id
  trap undo_up EXIT
  if [[ -n $owner ]]; then
    mkdir -p "$OWNER_DIR"
    echo "$owner" >"$OWNER_DIR/$id"
  fi
  ip netns add "$r"
  ip netns add "$c"
  disable_ipv6 "$r"
  disable_ipv6 "$c"
  nsip "$r" link set dev lo up
  nsip "$c" link set dev lo up
  # Created inside the renderer namespace, peer created directly inside the controller one.
  nsip "$r" link add "$R_DEV0" type veth peer name "$C_DEV0" netns "$c"
  setup_link "$r" "$R_DEV0" "$R_ADDR0/$NET0_LEN"
  setup_link "$c" "$C_DEV0" "$C_ADDR0/$NET0_LEN"
  nsip "$r" route add "$MCAST_ROUTE" dev "$R_DEV0"
  nsip "$c" route add "$MCAST_ROUTE" dev "$C_DEV0"
  wait_carrier "$r" "$R_DEV0"
  wait_carrier "$c" "$C_DEV0"
  trap - EXIT
  echo "$prog: up: $r ($R_DEV0 $R_ADDR0) <-> $c ($C_DEV0 $C_ADDR0)"
}

cmd_down() {
  [[ $# -eq 1 ]] || die $EXIT_USAGE "usage: $prog down <id>"
  check_id "$1"
  need_root down "$1"
  remove_ns "$(rns "$1")"
  remove_ns "$(cns "$1")"
  rm -f "$OWNER_DIR/$1"
}

cmd_exec() {
  [[ $# -ge 2 ]] || die $EXIT_USAGE "usage: $prog exec <id> renderer|controller [--user NAME] -- <cmd>..."
  local id=$1 side=$2 user=""
  shift 2
  check_id "$id"
  local ns
  case $side in
    renderer) ns=$(rns "$id") ;;
    controller) ns=$(cns "$id") ;;
    *) die $EXIT_USAGE "side must be 'renderer' or 'controller', not '$side'" ;;
  esac
  while [[ $# -gt 0 && $1 != -- ]]; do
    case $1 in
      --user)
        [[ $# -ge 2 ]] || die $EXIT_USAGE "--user needs a name"
        user=$2
        shift 2
        ;;
      *) die $EXIT_USAGE "expected '--' before the command, got '$1'" ;;
    esac
  done
  [[ $# -ge 2 && $1 == -- ]] || die $EXIT_USAGE "missing '-- <cmd>...'"
  shift
  need_root exec "$id"
  ns_exists "$ns" || die $EXIT_FAIL "namespace $ns does not exist (run: $prog up $id)"
  if [[ -n $user && $user != root ]]; then
    exec ip netns exec "$ns" runuser -u "$user" -- "$@"
  fi
  exec ip netns exec "$ns" "$@"
}

cmd_add_iface() {
  [[ $# -eq 1 ]] || die $EXIT_USAGE "usage: $prog add-iface <id>"
  check_id "$1"
  need_root add-iface "$1"
  local r c
  r=$(rns "$1")
  c=$(cns "$1")
  if ! ns_exists "$r" || ! ns_exists "$c"; then
    die $EXIT_FAIL "namespaces for '$1' do not exist (run: $prog up $1)"
  fi
  if nsip "$r" link show dev "$R_DEV1" >/dev/null 2>&1; then
    die $EXIT_FAIL "$R_DEV1 already exists in $r"
  fi
  cleanup_id=$1
  trap undo_add_iface EXIT
  nsip "$r" link add "$R_DEV1" type veth peer name "$C_DEV1" netns "$c"
  setup_link "$r" "$R_DEV1" "$R_ADDR1/$NET1_LEN"
  setup_link "$c" "$C_DEV1" "$C_ADDR1/$NET1_LEN"
  wait_carrier "$r" "$R_DEV1"
  wait_carrier "$c" "$C_DEV1"
  trap - EXIT
  echo "$prog: add-iface: $r ($R_DEV1 $R_ADDR1) <-> $c ($C_DEV1 $C_ADDR1)"
}

cmd_del_iface() {
  [[ $# -eq 1 ]] || die $EXIT_USAGE "usage: $prog del-iface <id>"
  check_id "$1"
  need_root del-iface "$1"
  local r
  r=$(rns "$1")
  ns_exists "$r" || return 0
  nsip "$r" link del "$R_DEV1" 2>/dev/null || true
}

cmd_addr() {
  local op=$1
  shift
  [[ $# -ge 2 && $# -le 3 ]] || die $EXIT_USAGE "usage: $prog addr-$op <id> <cidr> [dev]"
  local id=$1 cidr=$2 dev=${3:-$R_DEV0}
  check_id "$id"
  [[ $cidr =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}/[0-9]{1,2}$ ]] || die $EXIT_USAGE "bad IPv4 CIDR '$cidr' (e.g. 192.0.2.10/24)"
  need_root "addr-$op" "$id"
  local r
  r=$(rns "$id")
  ns_exists "$r" || die $EXIT_FAIL "namespace $r does not exist (run: $prog up $id)"
  if [[ $op == add ]]; then
    nsip "$r" addr add "$cidr" dev "$dev"
  else
    # Idempotent: removing an address that is not there succeeds.
    if nsip "$r" -4 addr show dev "$dev" 2>/dev/null | grep -qw "inet $cidr"; then
      nsip "$r" addr del "$cidr" dev "$dev"
    fi
  fi
}

cmd_link() {
  [[ $# -ge 2 && $# -le 3 ]] || die $EXIT_USAGE "usage: $prog link <id> up|down [dev]"
  local id=$1 state=$2 dev=${3:-$R_DEV0}
  check_id "$id"
  [[ $state == up || $state == down ]] || die $EXIT_USAGE "state must be 'up' or 'down'"
  need_root link "$id"
  local r
  r=$(rns "$id")
  ns_exists "$r" || die $EXIT_FAIL "namespace $r does not exist (run: $prog up $id)"
  nsip "$r" link set dev "$dev" "$state"
  if [[ $state == up ]]; then
    wait_carrier "$r" "$dev"
  fi
}

cmd_info() {
  [[ $# -eq 1 ]] || die $EXIT_USAGE "usage: $prog info <id>"
  check_id "$1"
  cat <<EOF
RENDERER_NS=$(rns "$1")
CONTROLLER_NS=$(cns "$1")
RENDERER_DEV=$R_DEV0
CONTROLLER_DEV=$C_DEV0
RENDERER_ADDR=$R_ADDR0
CONTROLLER_ADDR=$C_ADDR0
PREFIX_LEN=$NET0_LEN
RENDERER_DEV2=$R_DEV1
CONTROLLER_DEV2=$C_DEV1
RENDERER_ADDR2=$R_ADDR1
CONTROLLER_ADDR2=$C_ADDR1
PREFIX_LEN2=$NET1_LEN
MULTICAST_ROUTE=$MCAST_ROUTE
EOF
}

cmd_status() {
  [[ $# -eq 1 ]] || die $EXIT_USAGE "usage: $prog status <id>"
  check_id "$1"
  need_root status "$1"
  local ns
  for ns in "$(rns "$1")" "$(cns "$1")"; do
    if ! ns_exists "$ns"; then
      echo "== $ns: absent"
      continue
    fi
    echo "== $ns"
    nsip "$ns" -br link
    nsip "$ns" -br -4 addr
    nsip "$ns" -4 route
  done
}

cmd_list() {
  [[ -d /run/netns ]] || return 0
  local f
  for f in "/run/netns/${PREFIX}"-*; do
    [[ -e $f ]] && basename "$f"
  done
  return 0
}

cmd_prune() {
  need_root prune
  [[ -d $OWNER_DIR ]] || return 0
  local f id pid
  for f in "$OWNER_DIR"/*; do
    [[ -f $f ]] || continue
    id=$(basename "$f")
    pid=$(cat "$f" 2>/dev/null || true)
    if [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
      continue
    fi
    log "prune: owner ${pid:-?} of '$id' has exited; removing its namespaces"
    cmd_down "$id"
  done
}

main() {
  [[ $# -ge 1 ]] || {
    usage >&2
    exit $EXIT_USAGE
  }
  local cmd=$1
  shift
  case $cmd in
    -h | --help | help) usage ;;
    up) cmd_up "$@" ;;
    down) cmd_down "$@" ;;
    exec) cmd_exec "$@" ;;
    add-iface) cmd_add_iface "$@" ;;
    del-iface) cmd_del_iface "$@" ;;
    addr-add) cmd_addr add "$@" ;;
    addr-del) cmd_addr del "$@" ;;
    link) cmd_link "$@" ;;
    info) cmd_info "$@" ;;
    status) cmd_status "$@" ;;
    list) cmd_list ;;
    prune) cmd_prune ;;
    *) die $EXIT_USAGE "unknown command '$cmd' (see --help)" ;;
  esac
}

main "$@"
