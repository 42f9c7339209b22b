#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" CMake preset: Clang, ASan + UBSan) and runs them.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]   run one target for SECONDS
#   scripts/fuzz.sh --smoke [SECONDS]                       every target for SECONDS each (default 20)
#   scripts/fuzz.sh --list                                  the targets and their seed folders
#
# Each target starts from its seed corpus in the source tree (<folder>/fuzz/corpus/<target>/,
# read only) plus a working corpus in build/fuzz/corpus/<target>/ that keeps what a run found.
# A crash leaves its input in build/fuzz/artifacts/ and makes the script fail; turn it into a
# regression test beside the code.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# target:seed folder
readonly TARGETS=(
  render_action_fuzzer:tools/dev_runner/fuzz/corpus/render_action_fuzzer
  media_time_text_fuzzer:base/fuzz/corpus/media_time_text_fuzzer
  didl_lite_item_fuzzer:dlna_playback_control/fuzz/corpus/didl_lite_item_fuzzer
  message_reader_fuzzer:ipc/fuzz/corpus/message_reader_fuzzer
  ini_file_fuzzer:base/testdata/ini
  scpd_fuzzer:upnp/sdk/fuzz/corpus/scpd_fuzzer
)
readonly BUILD=build/fuzz

usage() {
  sed -n '2,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

seed_dir() {
  local entry
  for entry in "${TARGETS[@]}"; do
    if [[ ${entry%%:*} == "$1" ]]; then
      echo "${entry#*:}"
      return 0
    fi
  done
  echo "fuzz: unknown target '$1' (see --list)" >&2
  return 1
}

build() {
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  if [[ ! -f $BUILD/build.ninja ]]; then
    cmake --preset fuzz "${launcher[@]}" >/dev/null
  fi
  cmake --build "$BUILD" --target "$@" -j "${FUZZ_JOBS:-2}"
}

# run TARGET SECONDS [options]: prints the executions and fails on a crash.
run() {
  local target=$1 seconds=$2
  shift 2
  local seeds work log
  seeds=$(seed_dir "$target")
  work=$BUILD/corpus/$target
  log=$BUILD/logs/$target.log
  mkdir -p "$work" "$BUILD/artifacts" "$BUILD/logs"
  local status=0
  # GLib and libxml2 keep process-wide caches that LeakSanitizer would report.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    G_SLICE=always-malloc GIO_USE_PROXY_RESOLVER=dummy \
    "$BUILD/bin/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$BUILD/artifacts/$target-" "$@" "$work" "$seeds" \
    >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  if [[ $status -ne 0 ]]; then
    echo "fuzz: $target FAILED after ${runs:-?} executions (log: $log)" >&2
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -n 20 >&2 || true
    return 1
  fi
  echo "fuzz: $target: ${runs:-?} executions in ${seconds} s, corpus $(find "$work" -type f | wc -l) + seeds $(find "$seeds" -type f | wc -l)"
}

all_targets() {
  local entry
  for entry in "${TARGETS[@]}"; do
    echo "${entry%%:*}"
  done
}

case ${1:-} in
  "" | -h | --help)
    usage
    [[ -n ${1:-} ]] || exit 2
    ;;
  --list)
    printf '%s\n' "${TARGETS[@]}" | tr ':' '\t'
    ;;
  --smoke)
    seconds=${2:-20}
    mapfile -t targets < <(all_targets)
    build "${targets[@]}"
    failed=0
    # A fixed seed keeps CI runs comparable; longer runs explore with a fresh one each time.
    for target in "${targets[@]}"; do
      run "$target" "$seconds" -seed=1 || failed=1
    done
    exit $failed
    ;;
  *)
    [[ $# -ge 2 ]] || { usage >&2; exit 2; }
    target=$1 seconds=$2
    shift 2
    seed_dir "$target" >/dev/null
    build "$target"
    run "$target" "$seconds" "$@"
    ;;
esac
