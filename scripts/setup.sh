#!/usr/bin/env bash
# Installs every Debian package the build and the tests need.
# Each scripts/packages/*.txt lists one package per line (# starts a comment).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(cat "$here"/packages/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
# One dpkg-query for the whole list keeps a second start quick.
mapfile -t installed < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null |
                         awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }' | sort -u)
mapfile -t missing < <(comm -23 <(printf '%s\n' "${wanted[@]}") <(printf '%s\n' "${installed[@]}"))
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
