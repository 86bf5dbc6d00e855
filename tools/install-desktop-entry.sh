#!/bin/sh
# Installs the desktop entry of Velmora Desktop for the current user, so the desktop starts the
# program for `nimbra:` links (the sign-in page sends its callback to one) and lists the app.
#
#   tools/install-desktop-entry.sh <path-to-program> [scheme]
#
# Writes $XDG_DATA_HOME/applications/com.velmora.desktop.desktop (default ~/.local/share) from
# resources/linux with Exec pointing at the program, refreshes the desktop database when
# `update-desktop-database` is installed and makes the entry the default handler of the scheme
# with `xdg-mime` (else `gio mime`) when one of them is installed. `scheme` defaults to "nimbra"
# and must match the build's VELMORA_APP_PROTOCOL. Safe to run again: an entry that is already up
# to date is left alone. A missing or failing desktop tool only leaves a warning: the entry is
# still installed and the script succeeds.
set -eu

entry_id=com.velmora.desktop.desktop
template="$(cd "$(dirname "$0")/.." && pwd)/resources/linux/$entry_id"

fail() {
  printf 'install-desktop-entry: %s\n' "$1" >&2
  exit 1
}

warn() {
  printf 'install-desktop-entry: warning: %s\n' "$1" >&2
}

[ $# -ge 1 ] && [ $# -le 2 ] || fail "usage: $0 <path-to-program> [scheme]"
[ -f "$template" ] || fail "the entry template $template is missing"

program=$(readlink -f -- "$1") || fail "cannot resolve the program path $1"
[ -f "$program" ] && [ -x "$program" ] || fail "$1 is not an executable program"
# Launchers look for the program before they expand "%%" in Exec=, so a "%" cannot be carried.
case $program in
*[[:cntrl:]%]*) fail "the program path $program holds a control character or a \"%\", which a desktop entry cannot carry" ;;
esac

scheme=${2:-nimbra}
scheme=${scheme%:}
case $scheme in
[A-Za-z]*) ;;
*) fail "\"$scheme\" is not a URL scheme name" ;;
esac
case $scheme in
*[!A-Za-z0-9+.-]*) fail "\"$scheme\" is not a URL scheme name" ;;
esac
# Media types are compared in lower case.
scheme=$(printf '%s' "$scheme" | tr '[:upper:]' '[:lower:]')

# XDG base directories: a relative or empty value is ignored.
case ${XDG_DATA_HOME:-} in
/*) data_home=$XDG_DATA_HOME ;;
*)
  [ -n "${HOME:-}" ] || fail "neither XDG_DATA_HOME nor HOME is set"
  data_home=$HOME/.local/share
  ;;
esac
applications=$data_home/applications
mkdir -p -- "$applications"

# Exec= takes the program as one argument: quoted when it holds a reserved character, with
# `"`, `` ` ``, `$` and `\` escaped inside the quotes, and then every `\` of the whole value
# escaped once more as the entry file's string escaping asks. TryExec= is a plain string: only its
# `\` are escaped.
exec_program=$program
case $exec_program in
*[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*)
  exec_program=\"$(printf '%s' "$exec_program" | sed -e 's/[\\"`$]/\\&/g')\"
  ;;
esac
exec_program=$(printf '%s' "$exec_program" | sed -e 's/\\/\\\\/g')
try_exec=$(printf '%s' "$program" | sed -e 's/\\/\\\\/g')

staged=$(mktemp "$applications/.$entry_id.XXXXXX")
trap 'rm -f -- "$staged"' EXIT
EXEC_PROGRAM=$exec_program TRY_EXEC=$try_exec SCHEME=$scheme awk '
  /^Exec=/ { print "Exec=" ENVIRON["EXEC_PROGRAM"] " %u"; next }
  /^TryExec=/ { print "TryExec=" ENVIRON["TRY_EXEC"]; next }
  /^MimeType=/ { print "MimeType=x-scheme-handler/" ENVIRON["SCHEME"] ";"; next }
  { print }
' "$template" >"$staged"
chmod 0644 "$staged"

# The launcher's icon (Icon=com.velmora.desktop) in the user's icon theme folder.
icons=$(cd "$(dirname "$0")/../icons" && pwd)
for size in 32x32:32x32.png 128x128:128x128.png 256x256:128x128@2x.png 512x512:icon.png; do
  folder=$data_home/icons/hicolor/${size%%:*}/apps
  mkdir -p -- "$folder"
  cp -f -- "$icons/${size#*:}" "$folder/com.velmora.desktop.png"
done

target=$applications/$entry_id
if cmp -s "$staged" "$target"; then
  rm -f -- "$staged"
  printf 'install-desktop-entry: %s is up to date\n' "$target"
else
  mv -f -- "$staged" "$target"
  printf 'install-desktop-entry: installed %s\n' "$target"
fi
trap - EXIT

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$applications" || warn "update-desktop-database failed"
fi

if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$entry_id" "x-scheme-handler/$scheme" \
    || warn "xdg-mime could not make the app the handler of $scheme: links"
elif command -v gio >/dev/null 2>&1; then
  gio mime "x-scheme-handler/$scheme" "$entry_id" >/dev/null \
    || warn "gio could not make the app the handler of $scheme: links"
else
  warn "neither xdg-mime nor gio is installed: $scheme: links may not reach the app"
fi
