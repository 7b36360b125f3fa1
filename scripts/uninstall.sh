#!/usr/bin/env bash
# Removes Velkora from a prefix it was installed into (scripts/install.sh): exactly what the
# install put there, by the list it left in the prefix (share/velkora/install_manifest.txt), then
# the folders the install made once they are empty, and brings the desktop's caches there up to
# date. Your scores, score list and preferences are not in the prefix's install and stay.
#
#   scripts/uninstall.sh            from ~/.local
#   scripts/uninstall.sh <prefix>   from that prefix (/usr/local, as root)
set -euo pipefail
prefix=$(realpath -m -- "${1:-$HOME/.local}")
share="$prefix/share"
record="$share/velkora/install_manifest.txt"
if [ ! -f "$record" ]; then
  echo "uninstall: Velkora is not installed in $prefix (there is no $record)." >&2
  exit 1
fi

# Only what lies inside the prefix is removed, whatever the list says.
inside() {
  case "/$1/" in */../* | */./*) return 1 ;; esac
  case "$1" in "$prefix"/?*) return 0 ;; esac
  return 1
}
folders=()
while IFS= read -r path || [ -n "$path" ]; do
  if [ -z "$path" ]; then continue; fi
  if ! inside "$path"; then
    echo "uninstall: $path is not in $prefix: left as it is" >&2
    continue
  fi
  case "$path" in
    */) folders+=("${path%/}") ;;
    *) rm -f -- "$path" ;;
  esac
done < "$record"
rm -f -- "$record"
# The folders the install made, the deepest first, each while it is empty: a folder that holds
# anything else stays.
if [ ${#folders[@]} -gt 0 ]; then
  printf '%s\n' "${folders[@]}" | LC_ALL=C sort -r | while IFS= read -r folder; do
    rmdir -- "$folder" 2>/dev/null || true
  done
fi

# The caches of what is left: made again where something is left for them to describe. A cache
# the install made is gone with the rest.
if [ -d "$share/mime/packages" ]; then
  update-mime-database "$share/mime"
fi
if [ -d "$share/applications" ] && [ -n "$(ls -A -- "$share/applications")" ]; then
  update-desktop-database "$share/applications"
fi
if [ -d "$share/icons/hicolor" ] && [ -n "$(ls -A -- "$share/icons/hicolor")" ] \
  && command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache --force --ignore-theme-index --quiet "$share/icons/hicolor"
fi
# Each user's scores, score list and preferences are in that user's data folder
# (~/.local/share/Velkora), whoever removes the program.
echo "Velkora is removed from $prefix. Scores, score lists and preferences stay where Velkora keeps them."
