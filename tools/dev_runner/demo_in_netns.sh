#!/usr/bin/env bash
# Shows the development runner with its stand-in player (--fake-player) being discovered and driven
# by a controller: the runner starts in the renderer namespace of a fresh namespace pair, and from
# the controller namespace gssdp-discover finds it and curl sends it SOAP actions (push a URI, play,
# ask the position, pause, change the volume). Everything stays inside the namespaces, which are
# removed at the end. playback_demo_in_netns.sh shows a push that really plays.
#
#   sudo tools/dev_runner/demo_in_netns.sh [build-dir]     (default build/renderer, then build/dev)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-}
if [[ -z $build ]]; then
  for candidate in "$root/build/renderer" "$root/build/dev" "$root/build/release"; do
    [[ -x $candidate/bin/zemor_dev_runner ]] && { build=$candidate; break; }
  done
fi
runner=${build:-$root/build/dev}/bin/zemor_dev_runner
[[ -x $runner ]] || { echo "demo: zemor_dev_runner not built (cmake --build <dir> --target zemor_dev_runner)" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || { echo "demo: must run as root (network namespaces)" >&2; exit 4; }
for tool in gssdp-discover curl; do
  command -v $tool >/dev/null || { echo "demo: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

netns=$root/scripts/netns.sh
id=demo$$
tmp=$(mktemp -d)
runner_pid=""
cleanup() {
  if [[ -n $runner_pid ]]; then
    kill -TERM "$runner_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$runner_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$runner_pid" 2>/dev/null || true
  fi
  "$netns" down "$id" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$netns" up "$id" --owner $$
eval "$("$netns" info "$id")"
"$netns" exec "$id" renderer -- "$runner" --fake-player --control "$tmp/control" </dev/null \
  >"$tmp/runner.out" 2>"$tmp/runner.log" &
runner_pid=$!
for _ in $(seq 150); do
  grep -q "zemor_dev_runner: started" "$tmp/runner.out" && break
  sleep 0.1
done
cat "$tmp/runner.out"

ctl() { "$netns" exec "$id" controller -- "$@"; }

echo
echo "== discovery from $CONTROLLER_NS"
ctl gssdp-discover -i "$CONTROLLER_DEV" --timeout=3 \
  --target=urn:schemas-upnp-org:device:MediaRenderer:1 | tee "$tmp/discover.txt"
location=$(sed -n 's/^ *Location: *//p' "$tmp/discover.txt" | head -1)
[[ -n $location ]] || { echo "demo: the renderer was not discovered" >&2; exit 1; }

echo
echo "== description at $location"
ctl curl -s --max-time 5 "$location" >"$tmp/description.xml"
grep -o '<friendlyName>[^<]*</friendlyName>\|<modelName>[^<]*</modelName>\|<UDN>[^<]*</UDN>' \
  "$tmp/description.xml"
base=${location%/}
control_of() {
  # The controlURL that follows the given serviceType in the description.
  tr -d '\r\n' <"$tmp/description.xml" | grep -o "<serviceType>$1</serviceType>.*" |
    grep -o '<controlURL>[^<]*</controlURL>' | head -1 | sed 's/<[^>]*>//g'
}
avt=urn:schemas-upnp-org:service:AVTransport:1
rcs=urn:schemas-upnp-org:service:RenderingControl:1
avt_url=$base$(control_of "$avt")
rcs_url=$base$(control_of "$rcs")

soap() {  # service-type control-url action arguments-xml
  local body="<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:$3 xmlns:u=\"$1\">$4</u:$3></s:Body></s:Envelope>"
  echo "-- $3"
  ctl curl -s --max-time 5 -H 'Content-Type: text/xml; charset="utf-8"' \
    -H "SOAPAction: \"$1#$3\"" --data-binary "$body" "$2" | sed 's/.*<s:Body>//; s/<\/s:Body>.*//'
  echo
}

echo
echo "== driving it"
i0="<InstanceID>0</InstanceID>"
soap $avt "$avt_url" SetAVTransportURI "$i0<CurrentURI>http://$CONTROLLER_ADDR/song.mp3</CurrentURI><CurrentURIMetaData></CurrentURIMetaData>"
soap $avt "$avt_url" Play "$i0<Speed>1</Speed>"
sleep 2
soap $avt "$avt_url" GetPositionInfo "$i0"
soap $avt "$avt_url" Seek "$i0<Unit>REL_TIME</Unit><Target>0:01:15.5</Target>"
soap $avt "$avt_url" Pause "$i0"
soap $avt "$avt_url" GetTransportInfo "$i0"
soap $rcs "$rcs_url" SetVolume "$i0<Channel>Master</Channel><DesiredVolume>35</DesiredVolume>"
soap $rcs "$rcs_url" GetVolume "$i0<Channel>Master</Channel>"
soap $avt "$avt_url" Next "$i0"

echo
echo "== what the runner's player was asked"
grep "DevRunnerPlayer" "$tmp/runner.log" || true
