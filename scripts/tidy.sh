#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over our sources through the build's compile database.
#   scripts/tidy.sh [-p BUILD] FILE...     these files (a header stands for the sources that include it)
#   scripts/tidy.sh [-p BUILD] --base REV  the files changed against REV (default: those of the last commit)
#   scripts/tidy.sh [-p BUILD] --all       every source of the tree
# Exits non-zero when any check fires in our code or a file does not compile.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="build/release"
mode="base"
base="HEAD~1"
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    -p) build="$2"; shift 2 ;;
    --base) mode="base"; base="$2"; shift 2 ;;
    --all) mode="all"; shift ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) mode="files"; files+=("$1"); shift ;;
  esac
done
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "tidy: no $db; configure the build first (cmake -S . -B $build)" >&2
  exit 2
fi

# Our translation units in the database, relative to the root (generated moc/ui sources left out).
mapfile -t known < <(python3 - "$db" "$root" <<'PY'
import json, os, sys
root = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root):
        rel = path[len(root):]
        if rel.split("/")[0] in ("src", "tests", "tools", "bench", "fuzz"):
            print(rel)
PY
)

case "$mode" in
  all) candidates=("${known[@]}") ;;
  base)
    if ! git rev-parse --verify -q "$base^{commit}" >/dev/null 2>&1; then
      echo "tidy: no revision $base to compare with (a shallow clone or no history); give files or --all"
      exit 0
    fi
    mapfile -t candidates < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h') ;;
  files) candidates=("${files[@]}") ;;
esac

# A header is checked through the sources that include it.
declare -A wanted=()
for f in "${candidates[@]}"; do
  f="${f#"$root"/}"
  case "$f" in
    *.h)
      name="$(basename "$f")"
      while IFS= read -r user; do wanted["$user"]=1; done < <(
        grep -rlE --include='*.cpp' "#include [\"<]([^\">]*/)?$name[\">]" src tests tools bench fuzz 2>/dev/null || true) ;;
    *.cpp) wanted["$f"]=1 ;;
  esac
done
declare -A inDatabase=()
for f in "${known[@]}"; do inDatabase["$f"]=1; done
units=()
for f in "${!wanted[@]}"; do
  if [ -n "${inDatabase[$f]:-}" ]; then
    units+=("$f")
  else
    echo "tidy: $f is not in $db (not built in this configuration), not checked"
  fi
done
if [ ${#units[@]} -eq 0 ]; then
  echo "tidy: nothing to check"
  exit 0
fi

echo "tidy: ${#units[@]} file(s)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
printf '%s\n' "${units[@]}" |
  xargs -d '\n' -P "${TIDY_JOBS:-$(nproc)}" -n 4 \
    clang-tidy -p "$build" --quiet --header-filter="^$root/(src|tests|tools)/" >"$log" 2>/dev/null || status=$?
# Each finding once, however many sources include its header. Checking changed or named files reports what
# is in those files (and compile errors anywhere); the rest of the tree is --all's business.
scope=""
[ "$mode" != "all" ] && scope="$(printf '%s\n' "${candidates[@]}")"
count="$(python3 - "$log" "$root" "$scope" <<'PY'
import re, sys
log, root, scope = sys.argv[1], sys.argv[2] + "/", sys.argv[3]
only = {root + f[len(root):] if f.startswith(root) else root + f for f in scope.split("\n") if f}
diag = re.compile(r"^(/[^ :]+):\d+:\d+: (warning|error|note): ")
seen, blocks, block, keep = set(), [], [], False
for line in open(log, errors="replace").read().splitlines() + ["/end:0:0: note: "]:
    m = diag.match(line)
    if m and m.group(2) != "note":
        if block and keep and block[0] not in seen:
            seen.add(block[0])
            blocks.append(block)
        block = [line]
        keep = m.group(2) == "error" or not only or m.group(1) in only
    elif m and line.startswith("/end:"):
        if block and keep and block[0] not in seen:
            seen.add(block[0])
            blocks.append(block)
    elif block and not re.match(r"^\d+ warnings? (and \d+ errors? )?generated", line):
        block.append(line)
for b in blocks:
    print("\n".join(b), file=sys.stderr)
print(len(blocks))
PY
)"
if [ "$count" -gt 0 ]; then
  echo "tidy: $count finding(s)" >&2
  exit 1
fi
if [ $status -ne 0 ]; then
  cat "$log"
  echo "tidy: clang-tidy failed" >&2
  exit 1
fi
echo "tidy: clean"
