# shellcheck shell=bash
# Sourced by scripts that need an X display where there is none.
#
# start_virtual_display: starts Xvfb (1280x800, 24 bit, no TCP) on a display number it picks
# itself, waits until the server answers (at most 5 s), exports DISPLAY and sets XVFB_PID to the
# server's PID for the caller to end. Returns 1 if it did not come up.
start_virtual_display() {
  local display_file number
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  # shellcheck disable=SC2034  # Read by the scripts that source this file.
  XVFB_PID=$!
  for _ in $(seq 50); do
    [[ -s $display_file ]] && break
    sleep 0.1
  done
  number=$(head -1 "$display_file")
  rm -f "$display_file"
  [[ -n $number ]] || return 1
  export DISPLAY=":$number"
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
