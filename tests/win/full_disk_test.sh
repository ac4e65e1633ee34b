#!/usr/bin/env bash
# A disk that fills half-way through an upgrade, under Wine: unattended, and
# in the wizard, where the person answers the write error's question with
# Cancel (a real key press). Either way the run puts the machine back as it
# was: every file of the installed version with its content, the registry
# value the script writes and the product's registration. The disk fills
# through the file size limit of the setup's process (writes beyond it fail
# as on a full disk).
# Arguments: the source folder, the 64-bit stub, the 64-bit finaliser.
set -euo pipefail
source_dir=$1 stub=$2 finaliser=$3
builder="$source_dir/out/bin/qvpbuild"
wine=("$source_dir/cmake/wine-run" wine64)
export WINEPREFIX=${WINEPREFIX:-$source_dir/out/wine}
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -x "$builder" ] || fail "no native builder at $builder (./run build makes it)"

work=$(mktemp -d)
name="qvp-fulldisk-$$"
drive="$WINEPREFIX/drive_c/$name"
values="HKCU\\Software\\QvpTest\\$name"
registration="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name"
cleanup() {
  [ -f "$drive/FD_Uninstall.exe" ] && "${wine[@]}" "C:\\$name\\FD_Uninstall.exe" /S >/dev/null 2>&1 || true
  "${wine[@]}" reg delete "$values" /f >/dev/null 2>&1 || true
  "${wine[@]}" reg delete "$registration" /f >/dev/null 2>&1 || true
  rm -rf "$work" "$drive"
}
trap cleanup EXIT

mkdir -p "$work/v1" "$work/v2"
echo "version one" >"$work/v1/game.exe"
echo "read me" >"$work/v1/readme.txt"
echo "version two" >"$work/v2/game.exe"
head -c 3000000 /dev/urandom >"$work/v2/media.dat"
build() { # script name, version, source folder
  cat >"$work/$1.qvs" <<SCRIPT
name "Full Disk Test"
shortname "$name"
outfile $1.exe
installdir "C:\\$name"
prefix FD
pages modern
uninstallpages modern-uninstall
language English
uninstalllanguage English
version $2
writeregstr HKCU Software\\QvpTest\\$name Version $2
file $3\\
SCRIPT
  "$builder" "$work/$1.qvs" --stub "$stub" --finaliser "$finaliser" --languages "$source_dir/languages" \
    --layouts "$source_dir/layouts" >/dev/null || fail "cannot build $1"
}
build setup1 1.0 v1
build setup2 2.0 v2
"${wine[@]}" "$work/setup1.exe" /S || fail "version one did not install"

machine() {
  (cd "$drive" && find . -type f -print0 | sort -z | xargs -0 md5sum)
  "${wine[@]}" reg query "$values" 2>/dev/null | tr -d '\r'
  "${wine[@]}" reg query "$registration" 2>/dev/null | tr -d '\r' | grep -v InstallDate
}
before=$(machine)
grep -q "Version.*1.0" <<<"$before" || fail "version one wrote no value: $before"

# Unattended: the write fails, the run ends with exit code 1 and puts everything back.
set +e
(trap '' XFSZ; ulimit -f 1200; exec "${wine[@]}" "$work/setup2.exe" /S "/LOG=Z:${work//\//\\}\\silent.log") 2>/dev/null
code=$?
set -e
[ $code -eq 1 ] || fail "a full disk under /S ended with $code, not 1"
grep -q "Everything the run changed was put back" "$work/silent.log" || fail "not put back: $(cat "$work/silent.log")"
[ "$(machine)" = "$before" ] || fail "the machine differs after /S: $(diff <(echo "$before") <(machine))"

# The wizard: Enter through its pages, then Esc (Cancel) when the write error asks.
[ -n "${DISPLAY:-}" ] || { echo "no display: the wizard half is left out"; exit 0; }
(trap '' XFSZ; ulimit -f 1200; exec "${wine[@]}" "$work/setup2.exe" "/LOG=Z:${work//\//\\}\\wizard.log") 2>/dev/null &
setup=$!
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
press() { # window title, key
  local id
  for _ in $(seq 100); do id=$(window "$1") && [ -n "$id" ] && break; sleep 0.2; done
  [ -n "$id" ] || fail "no window \"$1\""
  { xdotool windowactivate --sync "$id" key "$2" || xdotool key --window "$id" "$2"; } >/dev/null 2>&1
}
for _ in $(seq 12); do
  grep -q "Unable to write file" "$work/wizard.log" 2>/dev/null && break
  press "Full Disk Test" Return
  sleep 1
done
grep -q "Installing Full Disk Test" "$work/wizard.log" || fail "the wizard never started the run: $(cat "$work/wizard.log")"
# The question is a box of its own: Esc answers Cancel.
for _ in $(seq 50); do grep -q "Unable to write file" "$work/wizard.log" && break; sleep 0.2; done
press "Error" Escape
for _ in $(seq 100); do grep -q "Everything the run changed was put back" "$work/wizard.log" && break; sleep 0.2; done
grep -q "Everything the run changed was put back" "$work/wizard.log" || fail "not put back: $(cat "$work/wizard.log")"
press "Full Disk Test" Return  # Finish
wait $setup || fail "the wizard ended with $?"
[ "$(machine)" = "$before" ] || fail "the machine differs after the wizard: $(diff <(echo "$before") <(machine))"
echo "full disk: put back unattended and in the wizard"
