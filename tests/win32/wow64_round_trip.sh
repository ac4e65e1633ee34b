#!/usr/bin/env bash
# The release target as it runs on 64-bit Windows: the demo built with
# qvpbuild's default (32-bit) stub and finaliser, run by Wine's 32-bit loader
# in the shared prefix (WoW64). An unattended install lands its HKLM values in
# the 32-bit registry view and its Uninstall entry where Apps & features reads
# 32-bit programs; a second run finds the folder through installdirregkey in
# that view; the uninstaller leaves nothing. The wizard's walk on request.
# Arguments: the source folder, and the 64-bit wizard_walk.exe (optional).
set -euo pipefail
source_dir=$1 walker=${2:-}
builder="$source_dir/out/bin/qvpbuild"
wine=("$source_dir/cmake/wine-run" wine)
# Where a 32-bit process cannot run two threads at once (under qemu), the
# setup gets one processor, so it decodes as it writes.
[ -z "${QVP_TEST_NO_THREADS:-}" ] || wine=(taskset -c 0 "${wine[@]}")
reg=("$source_dir/cmake/wine-run" wine64 reg)
export WINEPREFIX=${WINEPREFIX:-$source_dir/out/wine}
fail() { echo "FAILED: $*" >&2; exit 1; }
step() { printf '%s  %s\n' "$(date +%T)" "$*"; }
[ -x "$builder" ] || fail "no native builder at $builder (./run build makes it)"

# The builder's default stub must be the 32-bit one: machine 0x14c in its PE header.
stub="$(dirname "$builder")/qvpsetup.exe"
pe=$(od -An -tu4 -j 60 -N4 "$stub" | tr -d ' ')
[ "$(od -An -tx2 -j $((pe + 4)) -N2 "$stub" | tr -d ' ')" = 014c ] || fail "$stub is not a 32-bit program"

work=$(mktemp -d)
name="qvp-wow64-$$"
target="C:\\$name" drive="$WINEPREFIX/drive_c/$name"
x86_default="$WINEPREFIX/drive_c/Program Files (x86)/Qvp Demo"
wow_key='HKLM\SOFTWARE\Wow6432Node\QvpDemo'
uninstall_key='HKLM\SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Qvp Demo'
cleanup() {
  "${reg[@]}" delete "$wow_key" /f >/dev/null 2>&1 || true
  rm -rf "$work" "$drive" "$drive-wizard" "$x86_default"
}
trap cleanup EXIT

# The demo, its install folder remembered under HKLM instead of HKCU.
for item in payload game-patch patch changes.txt license.txt; do ln -s "$source_dir/examples/demo/$item" "$work/$item"; done
sed -e 's/^installdirregkey HKCU /installdirregkey HKLM /' -e 's/^writeregstr HKCU Software\\QvpDemo InstallPath/writeregstr HKLM Software\\QvpDemo InstallPath/' \
  "$source_dir/examples/demo/demo.qvs" >"$work/demo.qvs"
grep -q '^installdirregkey HKLM' "$work/demo.qvs" || fail "the demo script changed: no installdirregkey to move"
"$builder" "$work/demo.qvs" -o "$work/DemoSetup.exe" >/dev/null
setup="Z:$(printf '%s' "$work/DemoSetup.exe" | tr / '\\')"

value() { "${reg[@]}" query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }

step "installing unattended into $target"
"${wine[@]}" "$setup" /S "/D=$target" || fail "the 32-bit setup ended with $?"
(cd "$source_dir/examples/demo/payload" && find . -type f) | while read -r file; do
  [ -f "$drive/$file" ] || fail "not installed: $file"
done
for file in Demo_Uninstall.exe data/levels.dat docs/readme.txt; do [ -f "$drive/$file" ] || fail "no $file"; done
[ "$(value "$wow_key" InstallPath)" = "$target" ] || fail "InstallPath is not in the 32-bit view ($wow_key)"
[ -z "$(value 'HKLM\SOFTWARE\QvpDemo' InstallPath)" ] || fail "InstallPath went to the 64-bit view"
[ "$(value "$uninstall_key" DisplayName)" = "Qvp Demo" ] || fail "no Uninstall entry in the 32-bit view"
value "$uninstall_key" UninstallString | grep -qi "$name\\\\Demo_Uninstall.exe" || fail "the Uninstall entry names no uninstaller"

step "installing again without /D: the folder comes from installdirregkey"
"${wine[@]}" "$setup" /S || fail "the second run ended with $?"
[ "$(value "$wow_key" InstallPath)" = "$target" ] || fail "the second run did not find the folder"
[ ! -e "$x86_default" ] || fail "the second run installed into the default folder"

step "uninstalling unattended"
"${wine[@]}" "$target\\Demo_Uninstall.exe" /S || fail "the 32-bit uninstaller ended with $?"
for _ in $(seq 1500); do [ -e "$drive" ] || break; sleep 0.2; done  # the finaliser starts emulated too
[ ! -e "$drive" ] || fail "the uninstall left $drive: $(cd "$drive" && find . | head)"
[ -z "$(value "$wow_key" InstallPath)" ] || fail "InstallPath left behind"
[ -z "$(value "$uninstall_key" DisplayName)" ] || fail "the Uninstall entry was left behind"
if find "$WINEPREFIX/drive_c" -path '*Qvp Demo*' -name '*.lnk' | grep -q .; then fail "a shortcut was left"; fi

# The wizard runs its window and its worker at once, which qemu-i386 cannot
# run (see ./run: its threads share one TLS segment), so ./run asks for the
# walk, with QVP_WOW64_WIZARD=1, only where the kernel runs 32-bit programs.
if [ "${QVP_WOW64_WIZARD:-}" = 1 ] && [ -n "$walker" ] && [ -n "${DISPLAY:-}" ]; then
  step "the wizard and the uninstaller's pages"
  mkdir "$work/pages"
  QVP_TEST_TIME_SCALE=${QVP_TEST_TIME_SCALE:-8} "$source_dir/cmake/wine-run" wine64 "$walker" "$setup" "$target-wizard" \
    "Z:$(printf '%s' "$work/pages" | tr / '\\')" || fail "the walk through the 32-bit wizard failed"
else
  step "the wizard walk is left out (QVP_WOW64_WIZARD=1 asks for it): under qemu-i386 two threads cannot run at once"
fi
step "32-bit round trip passed"
