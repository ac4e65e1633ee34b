#!/usr/bin/env bash
# The same script and files give the same setup, byte for byte, whichever
# folder the builder runs in and whether the Linux builder or qvpbuild.exe
# under Wine builds it; and no folder of the build machine is stored in it.
# Arguments: the source folder, the 64-bit stub, the 64-bit finaliser.
set -euo pipefail
source_dir=$1 stub=$2 finaliser=$3
builder="$source_dir/out/bin/qvpbuild"
windows_builder="$source_dir/out/win64/bin/qvpbuild.exe"
wine=("$source_dir/cmake/wine-run" wine64)
export WINEPREFIX=${WINEPREFIX:-$source_dir/out/wine}
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -x "$builder" ] || fail "no native builder at $builder (./run build makes it)"
[ -f "$windows_builder" ] || fail "no Windows builder at $windows_builder"
windows_path() { printf 'Z:%s' "$(realpath -m "$1")" | tr / '\\'; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/studio" "$work/elsewhere" "$work/out/"{here,absolute,relative,wine}
cp -r "$source_dir/examples/demo" "$work/studio/demo"
shipped=(--stub "$stub" --finaliser "$finaliser" --languages "$source_dir/languages"
  --layouts "$source_dir/layouts")

# From the script's own folder, from another folder with an absolute path,
# and from its parent with a relative one.
(cd "$work/studio/demo" && "$builder" demo.qvs -o "$work/out/here/DemoSetup.exe" "${shipped[@]}" >/dev/null)
(cd "$work/elsewhere" && "$builder" "$work/studio/demo/demo.qvs" -o "$work/out/absolute/DemoSetup.exe" "${shipped[@]}" \
  >/dev/null)
(cd "$work/studio" && "$builder" demo/demo.qvs -o ../out/relative/DemoSetup.exe "${shipped[@]}" >/dev/null)
# The Windows builder, given drive paths.
(cd "$work/elsewhere" && "${wine[@]}" "$windows_builder" "$(windows_path "$work/studio/demo/demo.qvs")" \
  -o "$(windows_path "$work/out/wine/DemoSetup.exe")" --stub "$(windows_path "$stub")" \
  --finaliser "$(windows_path "$finaliser")" --languages "$(windows_path "$source_dir/languages")" \
  --layouts "$(windows_path "$source_dir/layouts")" >/dev/null 2>&1) || fail "qvpbuild.exe did not build the demo"

for built in absolute relative wine; do
  cmp -s "$work/out/here/DemoSetup.exe" "$work/out/$built/DemoSetup.exe" ||
    fail "the setup built $built differs from the one built in the script's folder"
done
# Not one name of the build machine's folders inside, in either spelling.
for name in "$work" "$(windows_path "$work")" "studio"; do
  if grep -aqF "$name" "$work/out/here/DemoSetup.exe"; then fail "the setup holds the build folder's name \"$name\""; fi
done
"$builder" --check "$work/out/here/DemoSetup.exe" >/dev/null || fail "--check does not read the setup"
echo "the same setup from three folders and both builders"
