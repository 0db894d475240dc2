#!/usr/bin/env bash
# Installs every Debian package the build and the tests need.
# Each scripts/packages/*.txt lists one package per line (# starts a comment).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(cat "$here"/packages/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The theme's Figtree TTF files are not in Debian: npm installs the pinned
# package of scripts/fonts (with its lockfile) outside the tree, once.
fonts=${QUILLON_FONT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillon/fonts}
if ! cmp -s "$here/fonts/package-lock.json" "$fonts/package-lock.json" ||
   [[ ! -d "$fonts/node_modules/@expo-google-fonts/figtree" ]]; then
  if ! command -v npm >/dev/null; then
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends npm
  fi
  mkdir -p "$fonts"
  cp "$here/fonts/package.json" "$here/fonts/package-lock.json" "$fonts/"
  echo "setup: installing the Figtree fonts in $fonts"
  (cd "$fonts" && npm ci --no-audit --no-fund --loglevel=error)
fi
