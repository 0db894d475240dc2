#!/usr/bin/env bash
# Formats C++ with .clang-format and QML with .qmlformat.ini (one property a
# line). Only what a change touches is formatted, never the whole tree:
#   scripts/format.sh                 files changed against HEAD, and new ones
#   scripts/format.sh --base REV      files changed since REV
#   scripts/format.sh FILE...         the files named
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
files=()
if [[ $# -eq 0 || $1 == --base ]]; then
  base=${2:-HEAD}
  mapfile -t files < <({ git diff --name-only --diff-filter=AM "$base" -- '*.cpp' '*.h' '*.qml'
                         git ls-files --others --exclude-standard -- '*.cpp' '*.h' '*.qml'; } | sort -u)
else
  files=("$@")
fi
for f in "${files[@]}"; do
  case $f in
    *.cpp | *.h) clang-format -i "$f" ;;
    *.qml) /usr/lib/qt6/bin/qmlformat -i "$f" ;;
  esac
done
