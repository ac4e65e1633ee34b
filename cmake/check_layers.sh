#!/usr/bin/env bash
# The include graph runs one way: each folder of src/ includes only itself and
# the folders below it. Windows headers stay inside the two Win32 folders.
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A allowed=(
  [base]="base"
  [platform]="base platform"
  [archive]="base platform archive"
  [uninstall]="base platform uninstall"
  [texts]="base platform texts"
  [ui]="base platform texts ui"
  [vfs]="base platform vfs"
  [gamearchive]="base platform archive gamearchive"
  [diagnostics]="base platform archive diagnostics"
  [engine]="base platform archive uninstall texts diagnostics engine"
  [commands]="base platform archive uninstall texts diagnostics engine gamearchive vfs commands"
  [app]="base platform archive uninstall texts ui diagnostics engine gamearchive vfs commands app"
  [builder]="base platform archive uninstall texts diagnostics engine gamearchive vfs commands builder"
  [finaliser]="base platform finaliser"
)

status=0
for folder in */; do
  folder=${folder%/}
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "check_layers: src/$folder has no place in the layer list" >&2
    status=1
    continue
  fi
  while IFS= read -r hit; do
    file=${hit%%:*}
    used=$(sed -E 's/.*#include "([a-z_0-9]+)\/.*/\1/' <<<"$hit")
    if [[ " ${allowed[$folder]} " != *" $used "* ]]; then
      echo "check_layers: src/$file includes $used/, which lies above $folder/" >&2
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_0-9]+/' "$folder" || true)
done

while IFS= read -r hit; do
  case "$hit" in
    platform/win32/* | ui/win32/* | *.rc) ;;
    *) echo "check_layers: src/$hit includes a Windows header outside platform/win32 and ui/win32" >&2; status=1 ;;
  esac
done < <(grep -rnlE '^#include <(windows|winreg|shlobj|shellapi|objbase|commctrl|winuser)\.h>' . | sed 's|^\./||' || true)

[ $status -eq 0 ] && echo "layers: every include runs downwards"
exit $status
