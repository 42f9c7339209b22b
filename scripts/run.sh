#!/usr/bin/env bash
# Sets up, builds and runs the renderer.
#
#   scripts/run.sh                 on this machine's network (what a user wants at home)
#   scripts/run.sh --netns         inside the project's network namespaces, reachable only from
#                                  the controller namespace (for machines whose root namespace
#                                  has a real interface that must not see test traffic)
#
# Until the renderer program exists, the development runner (tools/zemor_dev_runner) is started
# instead; if neither is built, the script says so. ZEMOR_RUN_PROGRAM=<path> runs another program
# the same way.
set -euo pipefail

# The renderer program, once app/ builds it, then the development runner.
readonly PROGRAMS=(zemor_dlna zemor_dev_runner)

usage() {
  cat <<EOF
Usage: scripts/run.sh [--preset release|dev] [--no-deps] [--no-build]
                      [--netns [--id ID] [--no-discover]] [-- program arguments]

Installs dependencies, configures and builds the preset (default: release), and runs the
renderer (or, until it exists, the development runner) in the foreground; Ctrl-C stops it.

  --preset P      release (default) or dev
  --no-deps       skip the package check
  --no-build      run what is already built
  --netns         run in the renderer namespace of scripts/netns.sh (needs root or sudo); the
                  namespaces are removed when the program ends
  --id ID         namespace id for --netns (default: run<pid>)
  --no-discover   with --netns, skip the discovery check from the controller namespace
EOF
}

preset=release
deps=1
build=1
netns=0
id="run$$"
discover=1
args=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --preset)
      [[ $# -ge 2 ]] || { usage >&2; exit 2; }
      preset=$2
      shift 2
      ;;
    --no-deps) deps=0; shift ;;
    --no-build) build=0; shift ;;
    --netns) netns=1; shift ;;
    --id)
      [[ $# -ge 2 ]] || { usage >&2; exit 2; }
      id=$2
      shift 2
      ;;
    --no-discover) discover=0; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; args=("$@"); break ;;
    *) echo "run.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
case $preset in
  release|dev) ;;
  *) echo "run.sh: preset must be release or dev" >&2; exit 2 ;;
esac

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

if [[ $deps -eq 1 ]]; then
  bash scripts/install-deps.sh
fi
if [[ $build -eq 1 ]]; then
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j 2
fi

program=${ZEMOR_RUN_PROGRAM:-}
if [[ -z $program ]]; then
  for name in "${PROGRAMS[@]}"; do
    for dir in bin app tools; do
      candidate="$root/build/$preset/$dir/$name"
      if [[ -x $candidate ]]; then
        program=$candidate
        break 2
      fi
    done
  done
fi
if [[ -z $program ]]; then
  cat >&2 <<EOF
run.sh: nothing to run yet in build/$preset: neither the renderer program (${PROGRAMS[0]}, from
app/) nor the development runner (${PROGRAMS[1]}, from tools/) is built. The build itself
succeeded; these parts of the project are still being written.
EOF
  exit 1
fi
echo "run.sh: starting $program"

if [[ $netns -eq 0 ]]; then
  exec "$program" "${args[@]}"
fi

# --netns: the namespaces need root; everything else runs as the invoking user.
as_root=()
run_user=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || { echo "run.sh: --netns needs root or sudo" >&2; exit 4; }
  as_root=(sudo)
  run_user=$(id -un)
elif [[ -n ${SUDO_USER:-} && ${SUDO_USER} != root ]]; then
  run_user=$SUDO_USER
fi
harness=("${as_root[@]}" bash "$root/scripts/netns.sh")

"${harness[@]}" up "$id" --owner $$
# shellcheck disable=SC2317  # called from the traps
cleanup() {
  trap - EXIT INT TERM
  if [[ -n ${pid:-} ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  "${harness[@]}" down "$id" || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Only what the program needs from the caller's environment crosses sudo/runuser.
envs=()
for v in XDG_RUNTIME_DIR SDL_AUDIODRIVER SDL_DISKAUDIOFILE QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY \
         XAUTHORITY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER LANG; do
  if [[ -n ${!v:-} ]]; then
    envs+=("$v=${!v}")
  fi
done
user_opt=()
if [[ -n $run_user ]]; then
  user_opt=(--user "$run_user")
fi
sudo_hint=""
if [[ $(id -u) -ne 0 || -n ${SUDO_USER:-} ]]; then
  sudo_hint="sudo "
fi

"${harness[@]}" exec "$id" renderer "${user_opt[@]}" -- env "${envs[@]}" "$program" "${args[@]}" &
pid=$!

cat <<EOF

run.sh: the renderer runs in namespace zemor-$id-renderer (vren0, 192.0.2.1), reachable only
from zemor-$id-controller (vctl0, 192.0.2.2). From another terminal, for example:
  ${sudo_hint}scripts/netns.sh exec $id controller -- gssdp-discover -i vctl0 --timeout=3
  ${sudo_hint}scripts/netns.sh exec $id controller -- curl http://192.0.2.1:<port>/<path>
Ctrl-C stops the renderer and removes the namespaces.

EOF

if [[ $discover -eq 1 ]] && command -v gssdp-discover >/dev/null 2>&1; then
  sleep 2
  echo "run.sh: discovery from the controller namespace (3 s):"
  "${harness[@]}" exec "$id" controller -- \
    gssdp-discover -i vctl0 --timeout=3 --target=urn:schemas-upnp-org:device:MediaRenderer:1 ||
    true
  echo
fi

set +e
wait "$pid"
rc=$?
pid=""
exit $rc
