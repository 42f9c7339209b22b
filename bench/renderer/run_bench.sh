#!/usr/bin/env bash
# GetPositionInfo round trips from the controller namespace against our development runner and,
# in the same run, against gmediarender (a peer renderer, Debian package), both in the renderer
# namespace of a fresh namespace pair. Prints p50/p99 for each and the ratio ours/peer.
#
#   sudo bench/renderer/run_bench.sh [build-dir] [-- extra renderer_bench arguments]
#   sudo bench/renderer/run_bench.sh build/release -- --burst 100,500 --slow-clients 300
#
# The second form adds bursts of 100 and 500 simultaneous calls, 300 slow clients (partial
# requests held open while ordinary calls run, the renderers' descriptors counted through their
# PIDs, which this script passes on) and a burst of 100 after them (see renderer_bench.cc).
# The descriptor limit is raised to 4096 for everything started here.
#
# Needs root (network namespaces). Everything it starts runs inside the namespaces and is ended
# by its PID; the namespaces are removed on exit.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/renderer
if [[ $# -gt 0 && $1 != -- ]]; then
  build=$1
  shift
fi
[[ $# -gt 0 && $1 == -- ]] && shift

netns=$root/scripts/netns.sh
runner=$build/bin/zemor_dev_runner
bench=$build/bin/zemor_renderer_bench
for f in "$runner" "$bench"; do
  [[ -x $f ]] || { echo "run_bench.sh: $f not built (ninja -C $build zemor_dev_runner zemor_renderer_bench)" >&2; exit 1; }
done
command -v gmediarender >/dev/null || { echo "run_bench.sh: gmediarender not installed (apt-get install gmediarender)" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || { echo "run_bench.sh: must run as root (network namespaces)" >&2; exit 4; }

# Bursts and slow clients hold hundreds of sockets at once, in the bench and in both renderers.
[[ $(ulimit -n) -ge 4096 ]] || ulimit -n 4096 2>/dev/null || ulimit -n "$(ulimit -Hn)"

id=rbench$$
tmp=$(mktemp -d)
runner_pid=""
peer_pid=""
cleanup() {
  for pid in $runner_pid $peer_pid; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $runner_pid $peer_pid; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  "$netns" down "$id" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$netns" up "$id" --owner $$ >/dev/null
eval "$("$netns" info "$id")"

peer_uuid=$(cat /proc/sys/kernel/random/uuid)
"$netns" exec "$id" renderer -- "$runner" --fake-player --control "$tmp/control" \
  </dev/null >"$tmp/runner.out" 2>"$tmp/runner.err" &
runner_pid=$!
"$netns" exec "$id" renderer -- gmediarender -I "$RENDERER_DEV" -u "$peer_uuid" \
  -f "peer renderer" --logfile "$tmp/peer.log" </dev/null >"$tmp/peer.out" 2>&1 &
peer_pid=$!

for _ in $(seq 150); do
  grep -q "zemor_dev_runner: started" "$tmp/runner.out" && break
  sleep 0.1
done
udn=$(sed -n 's/^zemor_dev_runner: renderer \(uuid:[^ ]*\).*/\1/p' "$tmp/runner.out" | tail -1)
[[ -n $udn ]] || { echo "run_bench.sh: the runner did not start:" >&2; cat "$tmp/runner.out" "$tmp/runner.err" >&2; exit 1; }
sleep 1  # Let gmediarender announce itself too.

echo "GetPositionInfo round trips from $CONTROLLER_NS ($CONTROLLER_ADDR) to $RENDERER_NS"
"$netns" exec "$id" controller -- "$bench" --local "$CONTROLLER_ADDR" --ours "$udn" \
  --peer "uuid:$peer_uuid" --ours-pid "$runner_pid" --peer-pid "$peer_pid" "$@"
