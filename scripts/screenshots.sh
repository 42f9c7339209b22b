#!/usr/bin/env bash
# Takes the README's screenshots from the real program: zemor_dlna runs in the renderer namespace
# of scripts/netns.sh on a virtual display (Xvfb, no window manager), a generated song is served
# and pushed from the controller namespace with zemor_control_point, the window is clicked with
# xdotool and captured with ImageMagick's import:
#
#   idle.png             first start: nothing connected, the guide shown
#   guide-collapsed.png  the guide folded away with its switch box
#   playing.png          a phone's push playing: title, sender line, time, progress
#   muted.png            the same, muted with the volume indicator
#   message-box.png      the message box (the program shows it only when the engine library
#                        cannot be loaded, which the engine loader never reports: it is drawn
#                        offscreen by zemor_message_box_shot instead)
#
# Needs root (namespaces). Usage: scripts/screenshots.sh [--preset P] [--out DIR] [--no-build]
set -euo pipefail

preset=ci
out=docs/screenshots
build=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --preset) preset=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "screenshots.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
[[ $(id -u) -eq 0 ]] || { echo "screenshots.sh: needs root (network namespaces)" >&2; exit 4; }
for tool in Xvfb xdotool import ffmpeg python3; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "screenshots.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
bin=$root/build/$preset/bin
if [[ $build -eq 1 ]]; then
  cmake --build "build/$preset" --target zemor_dlna zemor_control_point zemor_message_box_shot -j 2
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

id=shots$$
tmp=$(mktemp -d)
netns=(bash "$root/scripts/netns.sh")
pids=()
cleanup() {
  trap - EXIT INT TERM
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  "${netns[@]}" down "$id" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits (at most $1 tenths of a second) until the command after it succeeds.
wait_for() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "screenshots.sh: gave up waiting for: $*" >&2
  return 1
}

"${netns[@]}" up "$id" --owner $$ >/dev/null

# shellcheck source=scripts/lib/virtual_display.sh
# shellcheck source=scripts/lib/virtual_display.sh
source "$root/scripts/lib/virtual_display.sh"
started=0
start_virtual_display && started=1
pids+=("${XVFB_PID:-}")  # Ended by cleanup, also when it did not come up.
[[ $started -eq 1 ]] || { echo "screenshots.sh: Xvfb did not start" >&2; exit 1; }

# A first start: fresh settings (the guide is shown), no tray, no session bus.
mkdir -p "$tmp/data/ZeMor8" "$tmp/config" "$tmp/cache" "$tmp/runtime" "$tmp/media"
chmod 700 "$tmp/runtime"
"${netns[@]}" exec "$id" renderer -- env DISPLAY="$DISPLAY" HOME="$tmp" \
  XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" \
  XDG_RUNTIME_DIR="$tmp/runtime" SDL_AUDIODRIVER=dummy DBUS_SESSION_BUS_ADDRESS=disabled: \
  LANG=C.UTF-8 "$bin/zemor_dlna" --show_cmd_normal 2>"$tmp/program.log" &
pids+=($!)
wait_for 150 xdotool search --onlyvisible --name "Zemor手机投放"
window=$(xdotool search --onlyvisible --name "Zemor手机投放" | head -1)

# Captures the window once it has settled (a repaint after the last change).
shot() {
  sleep 0.7
  import -window "$window" "$out/$1.png"
  echo "screenshots.sh: $out/$1.png"
}
# Clicks the middle of a skin item of the main window (its place from ui/skin/skin.json).
click() {
  local x y
  read -r x y < <(python3 -c '
import json, sys
x, y, w, h = json.load(open(sys.argv[1]))["items"][sys.argv[2]]["rect"]
print(x + w // 2, y + h // 2)' "$root/ui/skin/skin.json" "$1")
  xdotool mousemove --window "$window" "$x" "$y" click 1
}
control_point() {
  "${netns[@]}" exec "$id" controller -- "$bin/zemor_control_point" --from 192.0.2.2 "$@"
}

shot idle
click DLNASwitchCheckBox
shot guide-collapsed

# A minute of a generated tune, served from the controller namespace and pushed like a phone.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=392:duration=60" -ac 2 -b:a 128k \
  "$tmp/media/song.mp3"
"${netns[@]}" exec "$id" controller -- python3 -m http.server 8000 --bind 192.0.2.2 \
  --directory "$tmp/media" >/dev/null 2>&1 &
pids+=($!)
wait_for 50 "${netns[@]}" exec "$id" controller -- curl -sf -o /dev/null \
  http://192.0.2.2:8000/song.mp3
control_point push http://192.0.2.2:8000/song.mp3 --file "$tmp/media/song.mp3" \
  --title "夜空中最亮的星" --seconds 60
position_at_least_7s() {
  local rel
  rel=$(control_point position | sed -n 's/^RelTime=//p')
  [[ $rel > "00:00:06" ]]
}
wait_for 150 position_at_least_7s
shot playing
click DLNAFormVolumeIndicator
shot muted

XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=offscreen "$bin/zemor_message_box_shot" "$out/message-box.png" 2>/dev/null
echo "screenshots.sh: $out/message-box.png"
