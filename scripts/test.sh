#!/usr/bin/env bash
# The one command that sets up, builds and runs every test: installs the Debian packages,
# configures and builds a CMake preset, runs its CTest preset, and fails when anything fails.
#
#   scripts/test.sh                     the "ci" preset (warnings as errors), then "asan": as CI runs it
#   scripts/test.sh --preset ci         the normal build only
#   scripts/test.sh --preset asan       the same suite under AddressSanitizer + UBSan
#   scripts/test.sh --preset tsan       the same suite under ThreadSanitizer
#   scripts/test.sh --preset ci --preset asan   both, one after the other
#
# Network tests need root (they make network namespaces); as a normal user they are skipped
# with the reason.
set -euo pipefail

usage() {
  cat <<EOF
Usage: scripts/test.sh [--preset ci|dev|asan|tsan]... [--no-deps] [--jobs N] [--ctest-jobs N]
                       [-- extra ctest arguments]

Installs dependencies (scripts/install-deps.sh, as root or through sudo), configures and builds
each preset (cmake --preset P; cmake --build --preset P), and runs ctest --preset P with output
on failure. Default presets: ci, then asan. Exits non-zero when any step or test fails.

  --preset P       build and test preset P (repeatable; default ci)
  --no-deps        skip the package check
  --jobs N         parallel build jobs (default 2)
  --ctest-jobs N   tests run in parallel (default 1)
  --               everything after goes to ctest (e.g. -L unit, -R Netns)
EOF
}

presets=()
deps=1
jobs=2
ctest_jobs=1
ctest_extra=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --preset)
      [[ $# -ge 2 ]] || { usage >&2; exit 2; }
      presets+=("$2")
      shift 2
      ;;
    --preset=*)
      presets+=("${1#--preset=}")
      shift
      ;;
    --no-deps) deps=0; shift ;;
    --jobs|-j)
      [[ $# -ge 2 ]] || { usage >&2; exit 2; }
      jobs=$2
      shift 2
      ;;
    --ctest-jobs)
      [[ $# -ge 2 ]] || { usage >&2; exit 2; }
      ctest_jobs=$2
      shift 2
      ;;
    -h|--help) usage; exit 0 ;;
    --) shift; ctest_extra=("$@"); break ;;
    *) echo "test.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
# By default: the normal build with warnings as errors, then the same suite under ASan + UBSan.
[[ ${#presets[@]} -gt 0 ]] || presets=(ci asan)
for p in "${presets[@]}"; do
  case $p in
    ci|dev|asan|tsan) ;;
    *) echo "test.sh: preset '$p' has no tests (use ci, dev, asan or tsan)" >&2; exit 2 ;;
  esac
done

cd "$(dirname "${BASH_SOURCE[0]}")/.."

step() { echo; echo "==> $*"; }

if [[ $deps -eq 1 ]]; then
  step "dependencies"
  bash scripts/install-deps.sh
fi

# Qt and the IPC code want a private runtime folder; CI has none.
if [[ -z ${XDG_RUNTIME_DIR:-} || ! -d ${XDG_RUNTIME_DIR:-} ]]; then
  XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zemor-runtime-XXXXXX")
  chmod 0700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
# No sound card or display in CI; tests that need them pick their own drivers too.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

if [[ $(id -u) -eq 0 ]]; then
  # Namespaces left behind by test processes that died.
  bash scripts/netns.sh prune || true
else
  echo "test.sh: not root: the network-namespace tests will be skipped" >&2
fi

started=$SECONDS
for p in "${presets[@]}"; do
  step "configure ($p)"
  cmake --preset "$p"
  step "build ($p)"
  cmake --build --preset "$p" -j "$jobs"
  step "test ($p)"
  ctest --preset "$p" -j "$ctest_jobs" "${ctest_extra[@]}"
done
step "all tests passed (${presets[*]}) in $((SECONDS - started)) s"
