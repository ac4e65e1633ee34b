#!/usr/bin/env bash
# The setup runs elevated from a download folder anyone may write, and its
# uninstaller from the product's folder: no library left beside either is
# ever loaded. The programs import only libraries the system maps from its
# own folder whatever lies beside them, and a library planted under the names
# programs commonly look for does not run inside the setup or the uninstaller.
# Arguments: the source folder, the 64-bit stub, the 64-bit finaliser, the planted library, objdump.
set -euo pipefail
source_dir=$1 stub=$2 finaliser=$3 planted=$4 objdump=$5
builder="$source_dir/out/bin/qvpbuild"
wine=("$source_dir/cmake/wine-run" wine64)
export WINEPREFIX=${WINEPREFIX:-$source_dir/out/wine}
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -x "$builder" ] || fail "no native builder at $builder (./run build makes it)"

# The system's known libraries: mapped from the system folder, never searched for.
known=" advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll gdiplus.dll
  imagehlp.dll imm32.dll kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ntdll.dll ole32.dll
  oleaut32.dll psapi.dll rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll
  wldap32.dll ws2_32.dll"
known=" $(echo $known) "
for program in "$stub" "$finaliser"; do
  imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | tr -d '\r')
  [ -n "$imports" ] || fail "no imports read from $program"
  for dll in $imports; do
    case "$known" in *" $dll "*) ;; *) fail "$(basename "$program") imports $dll, which Windows looks for beside it" ;; esac
  done
done

work=$(mktemp -d)
target_name="qvp-planted-$$"
drive="$WINEPREFIX/drive_c/$target_name"
cleanup() { rm -rf "$work" "$drive"; }
trap cleanup EXIT
names=(userenv.dll version.dll uxtheme.dll dwmapi.dll cryptbase.dll msftedit.dll riched20.dll profapi.dll
  wtsapi32.dll winmm.dll propsys.dll cryptsp.dll secur32.dll netapi32.dll dbghelp.dll)
plant() { for name in "${names[@]}"; do cp "$planted" "$1/$name"; done; }
# Named as the program asked for it, in whatever case that was.
loaded() { find "$1" -maxdepth 1 -iname '*.dll.loaded' -printf '%f ' | sed 's/\.loaded//g'; }

mkdir "$work/downloads"
# A product name of its own: tests running at once would otherwise be two
# setups of one product, and the second would wait for none.
cp -r "$source_dir/examples/demo" "$work/demo"
sed -i "s/^shortname .*/shortname \"Qvp Demo $$\"/" "$work/demo/demo.qvs"
"$builder" "$work/demo/demo.qvs" -o "$work/downloads/DemoSetup.exe" --stub "$stub" \
  --finaliser "$finaliser" --languages "$source_dir/languages" --layouts "$source_dir/layouts" >/dev/null
plant "$work/downloads"
"${wine[@]}" "$work/downloads/DemoSetup.exe" /S "/D=C:\\$target_name" || fail "the setup did not install"
ran=$(loaded "$work/downloads")
[ -z "$ran" ] || fail "the setup loaded what was planted beside it: $ran"

uninstaller="$drive/Demo_Uninstall.exe"
[ -f "$uninstaller" ] || fail "no uninstaller"
plant "$drive"
"${wine[@]}" "$uninstaller" /S || fail "the uninstaller did not run"
ran=$(loaded "$drive")
[ -z "$ran" ] || fail "the uninstaller loaded what was planted beside it: $ran"
