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
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev fonts-noto-cjk
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libsdl2-dev libssl-dev libfmt-dev libunwind-dev
  libgtest-dev libgmock-dev
  librsvg2-bin dpkg-dev
)
# Tools the tests and the harness call: tone generation, namespaces (ip, runuser, setpriv),
# HTTP and UPnP control points, Python test servers, a peer renderer (gmediarender, which
# plays through GStreamer) for the benchmarks, lldb, which opens the crash tests' minidumps, and
# a virtual display with tools to drive and capture it (Xvfb, xdpyinfo, xdotool, ImageMagick's
# import) for the desktop program where no desktop exists (run.sh --netns, screenshots.sh). The
# tray tests add an XEmbed tray (trayer), a window manager (openbox), X window tools (xprop,
# xwininfo, xlogo) and a private session bus with a StatusNotifierWatcher in Python; the package
# tests the checkers of the desktop entry and the AppStream file.
# Clang with libFuzzer for scripts/fuzz.sh.
readonly TEST_PACKAGES=(
  sox ffmpeg iproute2 util-linux procps curl gupnp-tools python3 ca-certificates
  clang libclang-rt-14-dev
  gmediarender gstreamer1.0-plugins-base gstreamer1.0-plugins-good lldb
  xvfb x11-utils xdotool imagemagick
  trayer openbox x11-apps dbus python3-gi desktop-file-utils appstream
)
# Breakpad's minidump tools (minidump_stackwalk, minidump_dump, dump_syms), the other reader of
# the crash tests' minidumps. Debian has none; the npm package "minidump" ships them prebuilt.
# Its install scripts try to build them and fail, so they are skipped.
readonly BREAKPAD_NPM_PACKAGE=minidump@0.26.0
readonly BREAKPAD_DIR=${ZEMOR_BREAKPAD_DIR:-/opt/zemor/breakpad}
readonly BREAKPAD_STACKWALK=$BREAKPAD_DIR/node_modules/minidump/bin/linux-x64/minidump_stackwalk

# The static checks of scripts/lint.sh: formatting, shell scripts, clang-tidy (Debian's 14).
readonly LINT_PACKAGES=(
  clang-format-14 clang-tidy-14 shellcheck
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
    printf '%s\n' "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${LINT_PACKAGES[@]}"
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

breakpad_installed() {
  [[ -x $BREAKPAD_STACKWALK ]]
}

install_breakpad() {
  breakpad_installed && return 0
  if ! command -v npm >/dev/null 2>&1; then
    echo "install-deps: installing npm for the Breakpad tools"
    "${apt[@]}" install --no-install-recommends npm
  fi
  echo "install-deps: Breakpad tools into $BREAKPAD_DIR"
  "${as_root[@]}" mkdir -p "$BREAKPAD_DIR"
  "${as_root[@]}" npm install --prefix "$BREAKPAD_DIR" --ignore-scripts --no-audit --no-fund \
    "$BREAKPAD_NPM_PACKAGE"
  breakpad_installed || { echo "install-deps: $BREAKPAD_STACKWALK missing after install" >&2; exit 1; }
}

missing=()
for pkg in "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${LINT_PACKAGES[@]}"; do
  is_installed "$pkg" || missing+=("$pkg")
done

if [[ ${#missing[@]} -eq 0 ]] && breakpad_installed; then
  echo "install-deps: all $((${#BUILD_PACKAGES[@]} + ${#TEST_PACKAGES[@]} + ${#LINT_PACKAGES[@]})) packages and the Breakpad tools are installed"
  exit 0
fi
[[ ${#missing[@]} -eq 0 ]] || echo "install-deps: missing: ${missing[*]}"
breakpad_installed || echo "install-deps: missing: Breakpad tools ($BREAKPAD_STACKWALK)"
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

if [[ ${#missing[@]} -eq 0 ]]; then
  install_breakpad
  echo "install-deps: done"
  exit 0
fi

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
install_breakpad
echo "install-deps: done"
