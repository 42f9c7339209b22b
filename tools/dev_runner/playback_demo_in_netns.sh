#!/usr/bin/env bash
# Shows a push playing end to end through the development runner and the main-client stand-in:
# in the renderer namespace of a fresh namespace pair the stand-in serves the main client's channel
# and the runner (the whole playback stack) starts; from the controller namespace a tone generated
# here is served over HTTP, the renderer is discovered and curl pushes the tone with DIDL-Lite
# metadata (its MD5 and the phone app's extra elements), plays, asks the position and pauses. The
# stand-in logs the pause request each push causes, then asks the renderer to stop, which ends the
# runner through its quit sequence. Everything stays inside the namespaces, removed at the end.
#
#   sudo tools/dev_runner/playback_demo_in_netns.sh [build-dir]   (default build/dev)
#
# SDL_AUDIODRIVER is passed on (default "dummy": nothing is heard; "disk" with SDL_DISKAUDIOFILE
# captures the PCM).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-}
if [[ -z $build ]]; then
  for candidate in "$root/build/dev" "$root/build/playback" "$root/build/ci" "$root/build/release"; do
    [[ -x $candidate/bin/zemor_dev_runner ]] && { build=$candidate; break; }
  done
fi
build=${build:-$root/build/dev}
runner=$build/bin/zemor_dev_runner
stub=$build/bin/zemor_main_client_stub
for f in "$runner" "$stub" "$build/bin/libzmplayer.so"; do
  [[ -e $f ]] || { echo "demo: $f not built (cmake --build $build --target zemor_dev_runner zemor_main_client_stub zmplayer)" >&2; exit 1; }
done
[[ $(id -u) -eq 0 ]] || { echo "demo: must run as root (network namespaces)" >&2; exit 4; }
for tool in gssdp-discover curl ffmpeg python3 md5sum; do
  command -v $tool >/dev/null || { echo "demo: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

netns=$root/scripts/netns.sh
id=pbdemo$$
tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  "$netns" down "$id" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$netns" up "$id" --owner $$
eval "$("$netns" info "$id")"
mkdir -p "$tmp/media" "$tmp/runtime" "$tmp/cache" "$tmp/data" "$tmp/config"
chmod 700 "$tmp/runtime"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=20" -ac 2 -ar 44100 \
  -c:a libmp3lame -b:a 128k "$tmp/media/tone.mp3"
md5=$(md5sum "$tmp/media/tone.mp3" | cut -d' ' -f1)
size=$(stat -c %s "$tmp/media/tone.mp3")
env=(env XDG_RUNTIME_DIR="$tmp/runtime" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data"
     XDG_CONFIG_HOME="$tmp/config" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}")
[[ -n ${SDL_DISKAUDIOFILE:-} ]] && env+=(SDL_DISKAUDIOFILE="$SDL_DISKAUDIOFILE")

ctl() { "$netns" exec "$id" controller -- "$@"; }

ctl python3 -m http.server 8000 --bind "$CONTROLLER_ADDR" --directory "$tmp/media" \
  >"$tmp/http.log" 2>&1 &
pids+=($!)
"$netns" exec "$id" renderer -- "${env[@]}" "$stub" </dev/null >"$tmp/stub.out" 2>&1 &
stub_pid=$!
pids+=($stub_pid)
"$netns" exec "$id" renderer -- "${env[@]}" "$runner" --control "$tmp/control" </dev/null \
  >"$tmp/runner.out" 2>"$tmp/runner.log" &
runner_pid=$!
pids+=($runner_pid)
for _ in $(seq 150); do
  grep -q "zemor_dev_runner: started" "$tmp/runner.out" && break
  sleep 0.1
done
cat "$tmp/runner.out"

echo
echo "== discovery from $CONTROLLER_NS"
location=
for _ in 1 2 3; do
  location=$(ctl gssdp-discover -i "$CONTROLLER_DEV" --timeout=2 \
    --target=urn:schemas-upnp-org:device:MediaRenderer:1 | sed -n 's/^ *Location: *//p' | head -1)
  [[ -n $location ]] && break
done
[[ -n $location ]] || { echo "demo: the renderer was not discovered" >&2; exit 1; }
echo "$location"
ctl curl -s --max-time 5 "$location" >"$tmp/description.xml"
base=${location%/}
avt=urn:schemas-upnp-org:service:AVTransport:1
avt_url=$base$(tr -d '\r\n' <"$tmp/description.xml" | grep -o "<serviceType>$avt</serviceType>.*" |
  grep -o '<controlURL>[^<]*</controlURL>' | head -1 | sed 's/<[^>]*>//g')

soap() {  # action arguments-xml
  local body="<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:$1 xmlns:u=\"$avt\">$2</u:$1></s:Body></s:Envelope>"
  echo "-- $1"
  ctl curl -s --max-time 10 -H 'Content-Type: text/xml; charset="utf-8"' \
    -H "SOAPAction: \"$avt#$1\"" --data-binary "$body" "$avt_url" |
    sed 's/.*<s:Body>//; s/<\/s:Body>.*//'
  echo
}
xml_escape() { sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g; s/"/\&quot;/g'; }

metadata=$(xml_escape <<DIDL
<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/" xmlns:zm="urn:example-phone:didl-extension"><item id="1" parentID="0" restricted="1"><dc:title>Tone 440</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class><res protocolInfo="http-get:*:audio/mpeg:*" size="$size" duration="0:00:20.000">http://$CONTROLLER_ADDR:8000/tone.mp3</res><zm:hash>$md5</zm:hash><zm:username>Demo</zm:username><zm:phonename>Phone</zm:phonename><zm:current>0:00:00</zm:current></item></DIDL-Lite>
DIDL
)

echo
echo "== pushing http://$CONTROLLER_ADDR:8000/tone.mp3 (md5 $md5)"
i0="<InstanceID>0</InstanceID>"
soap SetAVTransportURI "$i0<CurrentURI>http://$CONTROLLER_ADDR:8000/tone.mp3</CurrentURI><CurrentURIMetaData>$metadata</CurrentURIMetaData>"
soap Play "$i0<Speed>1</Speed>"
sleep 3
soap GetPositionInfo "$i0"
soap Pause "$i0"
sleep 0.5
soap GetTransportInfo "$i0"

echo
echo "== the downloaded file"
ls -l "$tmp/cache/ZeMor8/dlna/" || true

echo
echo "== the main client's stop (the stand-in sends it)"
kill -USR2 "$stub_pid"
for _ in $(seq 100); do kill -0 "$runner_pid" 2>/dev/null || break; sleep 0.1; done
wait "$runner_pid" && echo "runner exit code 0" || echo "runner exit code $?"

echo
echo "== the stand-in's log"
cat "$tmp/stub.out"
echo
echo "== what the window would have shown"
grep "zemor_dev_runner: view\|zemor_dev_runner: stopped" "$tmp/runner.out" || true
echo
echo "== the player manager's traces"
grep "DLNAPlayerManager\|MainForm" "$tmp/runner.log" || true
