#!/usr/bin/env bash
# Installs every Debian package that building and testing the project needs.
# Idempotent and non-interactive: when everything is installed it changes nothing, and it runs
# "apt-get update" only when a missing package has no install candidate or the lists are stale.
# Runs as root (CI) or through sudo for a normal user.
set -euo pipefail

readonly BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgupnp-1.6-dev libgssdp-1.6-dev libgupnp-av-1.0-dev libsoup-3.0-dev libglib2.0-dev
  libxml2-dev libcurl4-openssl-dev
  qt6-base-dev qt6-base-dev-tools
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libsdl2-dev libssl-dev libfmt-dev libunwind-dev
  libgtest-dev libgmock-dev
)
# Tools the tests and the harness call: tone generation, namespaces (ip, runuser, setpriv),
# HTTP and UPnP control points, Python test servers, a peer renderer (gmediarender, which
# plays through GStreamer) for the benchmarks, and Clang with libFuzzer for scripts/fuzz.sh.
readonly TEST_PACKAGES=(
  sox ffmpeg iproute2 util-linux procps curl gupnp-tools python3 ca-certificates
  clang libclang-rt-14-dev
  gmediarender gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

usage() {
  cat <<EOF
Usage: $(basename "$0") [--check] [--print]

Installs the Debian packages needed to build and test the project (Debian 12 "bookworm").
  --check   only report missing packages; exit 1 if any are missing
  --print   print the package list and exit
EOF
}

check_only=0
case ${1:-} in
  "") ;;
  --check) check_only=1 ;;
  --print)
    printf '%s\n' "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    exit 0
    ;;
  -h | --help)
    usage
    exit 0
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: this script needs a Debian-based system with apt (built and tested on Debian 12)" >&2
  exit 1
fi

is_installed() {
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true) == installed ]]
}

missing=()
for pkg in "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"; do
  is_installed "$pkg" || missing+=("$pkg")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all $((${#BUILD_PACKAGES[@]} + ${#TEST_PACKAGES[@]})) packages are installed"
  exit 0
fi
echo "install-deps: missing: ${missing[*]}"
if [[ $check_only -eq 1 ]]; then
  exit 1
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: not root and sudo is not available; run as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600)

has_candidate() {
  local c
  c=$(apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ {print $2}')
  [[ -n $c && $c != "(none)" ]]
}

# Lists older than a day may point at package versions the mirror no longer has.
lists_fresh() {
  local newest
  newest=$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -1440 -print -quit 2>/dev/null)
  [[ -n $newest ]]
}

need_update=0
lists_fresh || need_update=1
for pkg in "${missing[@]}"; do
  has_candidate "$pkg" || need_update=1
done
if [[ $need_update -eq 1 ]]; then
  echo "install-deps: apt-get update"
  "${apt[@]}" update
fi

echo "install-deps: installing ${#missing[@]} packages"
"${apt[@]}" install --no-install-recommends "${missing[@]}"

still=()
for pkg in "${missing[@]}"; do
  is_installed "$pkg" || still+=("$pkg")
done
if [[ ${#still[@]} -gt 0 ]]; then
  echo "install-deps: still missing after install: ${still[*]}" >&2
  exit 1
fi
echo "install-deps: done"
