#!/usr/bin/env bash
# Sets up, builds and runs the renderer.
#
#   scripts/run.sh                 the desktop program on this machine's network and desktop
#                                  (what a user wants at home), its window shown
#   scripts/run.sh --netns         inside the project's network namespaces, reachable only from
#                                  the controller namespace (for machines whose root namespace
#                                  has a real interface that must not see test traffic), on the
#                                  desktop if there is one, else on a virtual display (Xvfb) or,
#                                  without Xvfb, Qt's offscreen platform
#   scripts/run.sh --runner        the development runner (no window) instead
#
# ZEMOR_RUN_PROGRAM=<path> runs another program the same way.
set -euo pipefail

usage() {
  cat <<EOF
Usage: scripts/run.sh [--preset release|dev] [--no-deps] [--no-build] [--runner]
                      [--netns [--id ID] [--no-discover] [--display auto|xvfb|offscreen]]
                      [-- program arguments]

Installs dependencies, configures and builds the preset (default: release), and runs the
desktop program zemor_dlna in the foreground, its window shown ("--show_cmd_normal", unless
program arguments are given); Ctrl-C stops it (it quits as from the tray menu).

  --preset P      release (default) or dev
  --no-deps       skip the package check
  --no-build      run what is already built
  --runner        run the development runner (zemor_dev_runner: the same start-up, no window;
                  what the window would show is printed) instead of the desktop program
  --netns         run in the renderer namespace of scripts/netns.sh (needs root or sudo); the
                  namespaces are removed when the program ends
  --id ID         namespace id for --netns (default: run<pid>)
  --no-discover   with --netns, skip the discovery check from the controller namespace
  --display D     with --netns, where the window goes: auto (default: the desktop's display if
                  DISPLAY or WAYLAND_DISPLAY is set, else Xvfb, else offscreen), xvfb (a virtual
                  display of its own) or offscreen (Qt draws into memory only)
EOF
}

preset=release
deps=1
build=1
netns=0
id="run$$"
discover=1
runner=0
display_mode=auto
args=()
args_given=0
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
    --runner) runner=1; shift ;;
    --display)
      [[ $# -ge 2 ]] || { usage >&2; exit 2; }
      display_mode=$2
      shift 2
      ;;
    -h|--help) usage; exit 0 ;;
    --) shift; args=("$@"); args_given=1; break ;;
    *) echo "run.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
case $preset in
  release|dev) ;;
  *) echo "run.sh: preset must be release or dev" >&2; exit 2 ;;
esac
case $display_mode in
  auto|xvfb|offscreen) ;;
  *) echo "run.sh: --display must be auto, xvfb or offscreen" >&2; exit 2 ;;
esac
if [[ $runner -eq 1 ]]; then
  readonly PROGRAMS=(zemor_dev_runner)
else
  readonly PROGRAMS=(zemor_dlna)
  # Started by hand, the window shows at once (the autostart entry starts it hidden).
  if [[ $args_given -eq 0 ]]; then
    args=(--show_cmd_normal)
  fi
fi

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
  echo "run.sh: ${PROGRAMS[0]} is not built in build/$preset (try without --no-build)" >&2
  exit 1
fi
echo "run.sh: starting $program ${args[*]}"

if [[ $netns -eq 0 ]]; then
  if [[ $runner -eq 0 && -z ${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-} ]]; then
    echo "run.sh: no desktop here (DISPLAY and WAYLAND_DISPLAY are unset): the window goes to" \
      "Qt's offscreen platform" >&2
    export QT_QPA_PLATFORM=offscreen
  fi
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
  if [[ -n ${xvfb_pid:-} ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Where the window goes. The desktop's X server is reached through its socket file and a Wayland
# compositor through the runtime folder, both of which the namespace shares.
xvfb_pid=""
if [[ $runner -eq 0 ]]; then
  if [[ $display_mode == auto && -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
    echo "run.sh: the window goes to this desktop (${WAYLAND_DISPLAY:-$DISPLAY})"
  elif [[ $display_mode != offscreen ]] && command -v Xvfb >/dev/null 2>&1; then
    # shellcheck source=scripts/lib/virtual_display.sh
    # shellcheck source=scripts/lib/virtual_display.sh
    source "$root/scripts/lib/virtual_display.sh"
    started=0
    start_virtual_display && started=1
    xvfb_pid=${XVFB_PID:-}  # Ended by cleanup, also when it did not come up.
    [[ $started -eq 1 ]] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM
    echo "run.sh: the window goes to a virtual display, $DISPLAY (Xvfb); to see it:"
    echo "  import -display $DISPLAY -window root shot.png"
  else
    if [[ $display_mode == xvfb ]]; then
      echo "run.sh: Xvfb is not installed" >&2
      exit 1
    fi
    export QT_QPA_PLATFORM=offscreen
    unset DISPLAY WAYLAND_DISPLAY
    echo "run.sh: the window goes to Qt's offscreen platform (drawn in memory, not shown)"
  fi
fi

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
