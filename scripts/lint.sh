#!/usr/bin/env bash
# The project's static checks, run by CI after the tests (.ci/run) and by hand before a commit:
#
#   format   clang-format (the repository's .clang-format) on the C++ files a change touches
#   shell    shellcheck on scripts/*.sh and scripts/lib/*.sh (following what they source)
#   tidy     clang-tidy (the checks of .clang-tidy) on the project's own C++ sources, from the
#            compile_commands.json of a build tree (default build/ci)
#
# Which files a change touches: those that differ from the merge base with origin/main (plus
# uncommitted edits) when HEAD is ahead of it; on main itself (CI checks a clean clone of main,
# where there is no such difference) those of the last commit; with no parent commit (a shallow
# clone), none. --base REV compares against REV.
# Only those files are format-checked, so older code is never reformatted wholesale.
set -euo pipefail

usage() {
  cat <<EOF
Usage: scripts/lint.sh [--base REV] [--build-dir DIR] [--jobs N] [--only format|shell|tidy]...

  --base REV       format-check the C++ files that differ from REV (default: see the header)
  --build-dir DIR  build tree whose compile_commands.json clang-tidy reads (default build/ci;
                   configure it with the ci preset first)
  --jobs N         parallel clang-tidy processes (default 2)
  --only CHECK     run only this check (repeatable)
Exits non-zero when any check finds something.
EOF
}

base=""
build_dir=build/ci
jobs=2
only=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --base | --build-dir | --jobs | --only)
      [[ $# -ge 2 ]] || { usage >&2; exit 2; }
      case $1 in
        --base) base=$2 ;;
        --build-dir) build_dir=$2 ;;
        --jobs) jobs=$2 ;;
        --only) only+=("$2") ;;
      esac
      shift 2
      ;;
    -h | --help) usage; exit 0 ;;
    *) echo "lint.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done

cd "$(dirname "${BASH_SOURCE[0]}")/.."

wanted() {
  [[ ${#only[@]} -eq 0 ]] && return 0
  local c
  for c in "${only[@]}"; do
    [[ $c == "$1" ]] && return 0
  done
  return 1
}

find_tool() {  # The Debian 14 name first, then the plain one.
  local t
  for t in "$@"; do
    if command -v "$t" >/dev/null 2>&1; then
      echo "$t"
      return 0
    fi
  done
  echo "lint.sh: none of $* found (scripts/install-deps.sh installs them)" >&2
  return 1
}

failed=()
step() { echo; echo "==> lint: $*"; }

# The C++ files a change touches (existing ones only).
changed_cxx() {
  local from="" mb
  if [[ -n $base ]]; then
    from=$base
  elif git rev-parse -q --verify origin/main >/dev/null &&
    mb=$(git merge-base HEAD origin/main 2>/dev/null) && [[ $mb != "$(git rev-parse HEAD)" ]]; then
    from=$mb
  elif git rev-parse -q --verify HEAD~1 >/dev/null; then
    from=HEAD~1
  else
    # A first commit or a shallow clone: nothing to compare with, so no file counts as changed.
    echo "lint.sh: no parent commit to compare with; no files to format-check" >&2
    return
  fi
  {
    git diff --name-only --diff-filter=d "$from" -- '*.cc' '*.h'
    git diff --name-only --diff-filter=d HEAD -- '*.cc' '*.h'
  } | sort -u
}

if wanted format; then
  step "clang-format"
  cf=$(find_tool clang-format-14 clang-format)
  mapfile -t files < <(changed_cxx)
  bad=()
  for f in "${files[@]}"; do
    [[ -f $f ]] || continue
    if ! "$cf" --dry-run --Werror "$f" >/dev/null 2>&1; then
      bad+=("$f")
    fi
  done
  if [[ ${#bad[@]} -gt 0 ]]; then
    echo "lint.sh: not formatted (run: $cf -i ${bad[*]}):"
    printf '  %s\n' "${bad[@]}"
    failed+=(format)
  else
    echo "${#files[@]} changed C++ files are formatted"
  fi
fi

if wanted shell; then
  step "shellcheck"
  sc=$(find_tool shellcheck)
  if "$sc" -x scripts/*.sh scripts/lib/*.sh; then
    echo "scripts/*.sh and scripts/lib/*.sh are clean"
  else
    failed+=(shell)
  fi
fi

if wanted tidy; then
  step "clang-tidy"
  ct=$(find_tool run-clang-tidy-14 run-clang-tidy)
  tidy=$(find_tool clang-tidy-14 clang-tidy)
  db=$build_dir/compile_commands.json
  if [[ ! -f $db ]]; then
    echo "lint.sh: $db is missing: cmake --preset ci first" >&2
    failed+=(tidy)
  else
    # The project's own sources: no tests, benchmarks, unit tests or generated files.
    mapfile -t sources < <(python3 - "$db" "$(pwd)" <<'PY'
import json, os, sys
root = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    f = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = f[len(root):] if f.startswith(root) else None
    if (rel and not rel.startswith(("build/", "tests/", "bench/"))
            and not rel.endswith("_unittest.cc") and "/tests/" not in rel):
        print(f)
PY
)
    started=$SECONDS
    log=$(mktemp)
    # run-clang-tidy takes regular expressions: anchor and escape the paths.
    patterns=()
    for s in "${sources[@]}"; do
      patterns+=("^$(printf '%s' "$s" | sed 's/[.+]/\\&/g')\$")
    done
    status=0
    "$ct" -quiet -clang-tidy-binary "$(command -v "$tidy")" -p "$build_dir" -j "$jobs" \
      "${patterns[@]}" >"$log" 2>&1 || status=$?
    sed -i 's/\x1b\[[0-9;]*m//g' "$log"  # No colours.
    if [[ $status -eq 0 ]] && ! grep -qE ': (warning|error): ' "$log"; then
      echo "${#sources[@]} sources are clean ($((SECONDS - started)) s)"
    else
      grep -E -A3 ': (warning|error): ' "$log" | grep -Ev ' warnings? generated' || cat "$log"
      echo "lint.sh: clang-tidy found the above in ${#sources[@]} sources ($((SECONDS - started)) s)"
      failed+=(tidy)
    fi
    rm -f "$log"
  fi
fi

if [[ ${#failed[@]} -gt 0 ]]; then
  echo
  echo "lint.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo
echo "lint.sh: all checks passed"
