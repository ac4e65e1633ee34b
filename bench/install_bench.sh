#!/usr/bin/env bash
# Installs and uninstalls a generated product unattended under wine64, several
# times, and prints medians of wall time and peak memory with the setup's and
# the stubs' sizes; with makensis installed it does the same for an NSIS
# script of the same payload, alternating the two, and prints the ratios
# beside ours. A setup of one 64 MiB compressible file shows that memory does
# not grow with the size of an entry; a bare program that only deletes the
# installed files shows the part of an uninstallation no installer can save.
# Usage: bench/install_bench.sh [RUNS, default 3] [SCALE, default 1] [BIG, default half]   (after ./run build)
# SCALE divides the payload (1: 1,531 files, about 184 MB). BIG is what the
# 80 MiB file holds: "half" (half random, half zeros) or "random" (nothing to
# compress, as in a product's already packed archives).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
runs=${1:-3}
scale=${2:-1}
big=${3:-half}
case "$big" in half | random) ;; *) echo "BIG is half or random, not $big" >&2; exit 2 ;; esac
work=$(mktemp -d)
export WINEPREFIX="$ROOT/out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
# One Wine server for every run, so that each measures the program and not the server's start.
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k; rm -rf "$work"; rm -rf "$WINEPREFIX/drive_c/qvp-bench"' EXIT

# 1,500 small text files, 30 binaries of 1-4 MiB (half random, half zeros
# and text), one 80 MiB file: the same bytes every time.
python3 bench/mixed_payload.py "$work/payload" "$scale" "$big"
files=$(find "$work/payload" -type f | wc -l)
bytes=$(du -sb "$work/payload" | cut -f1)

printf 'name "Bench"\nshortname "QvpBench"\noutfile bench.exe\ninstalldir "C:\\qvp-bench"\nprefix Bench\nuninstallpages modern-uninstall\nfile payload\\\n' > "$work/bench.qvs"
build_start=$(date +%s.%N)
out/bin/qvpbuild "$work/bench.qvs" -o "$work/bench.exe" --stub out/bin/qvpsetup-x64.exe --finaliser out/bin/finalise-x64.exe >/dev/null
build_time=$(echo "$(date +%s.%N) - $build_start" | bc)

nsis=0
if command -v makensis >/dev/null; then
  nsis=1
  for kind in payload empty payload32; do
    cat > "$work/nsis-$kind.nsi" <<NSI
Unicode true
Target $([ "$kind" = payload32 ] && echo x86-unicode || echo amd64-unicode)
OutFile "$work/nsis-$kind.exe"
InstallDir "C:\\qvp-bench-$kind"
SetCompressor zlib
Section
  SetOutPath "\$INSTDIR"
$([ "$kind" != empty ] && echo "  File /r \"$work/payload/*\"")
  WriteUninstaller "\$INSTDIR\\uninstall.exe"
SectionEnd
Section "Uninstall"
  RMDir /r "\$INSTDIR"
SectionEnd
NSI
  done
  start=$(date +%s.%N)
  makensis -V1 "$work/nsis-payload.nsi" >/dev/null
  nsis_build_time=$(echo "$(date +%s.%N) - $start" | bc)
  makensis -V1 "$work/nsis-empty.nsi" >/dev/null
  makensis -V1 "$work/nsis-payload32.nsi" >/dev/null
fi
# The same setup for 32-bit Windows, the release target: its size only.
mkdir -p "$work/x86"
out/bin/qvpbuild "$work/bench.qvs" -o "$work/x86/bench.exe" --stub out/bin/qvpsetup.exe --finaliser out/bin/finalise.exe >/dev/null

# The least any uninstaller of this payload costs: a bare program that only
# deletes the installed tree, timed like the uninstallers.
x86_64-w64-mingw32-gcc-win32 -O2 -municode -s bench/delete_floor.c -o "$work/delete_floor.exe"

mkdir -p "$work/empty" "$work/flat/payload"
printf 'name "Empty"\noutfile empty.exe\ninstalldir "C:\\qvp-bench-empty"\n' > "$work/empty/empty.qvs"
out/bin/qvpbuild "$work/empty/empty.qvs" -o "$work/empty/empty.exe" --stub out/bin/qvpsetup-x64.exe >/dev/null
# One 64 MiB entry that compresses well (and stays below the size stored raw).
python3 -c "import sys; open(sys.argv[1], 'wb').write((bytes(range(256)) * 4096 + bytes(1 << 20)) * 32)" \
  "$work/flat/payload/big.bin"
printf 'name "Flat"\noutfile flat.exe\ninstalldir "C:\\qvp-bench-flat"\nfile payload\\\n' > "$work/flat/flat.qvs"
out/bin/qvpbuild "$work/flat/flat.qvs" -o "$work/flat/flat.exe" --stub out/bin/qvpsetup-x64.exe >/dev/null

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Wall seconds and peak resident KiB of one Wine command, as "seconds kib".
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$wine" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/time.txt"
}
# Waits until a folder an uninstaller removes after its exit is gone.
gone() { for _ in $(seq 100); do [ -e "$1" ] || break; sleep 0.1; done; }

target="$WINEPREFIX/drive_c/qvp-bench"
declare -A times
add() { times[$1]="${times[$1]:-} $2"; }
for _ in $(seq "$runs"); do
  rm -rf "$target"
  read -r seconds kib < <(measure "$work/bench.exe" /S '/D=C:\qvp-bench')
  add install "$seconds"; add peak "$kib"
  read -r seconds _ < <(measure 'C:\qvp-bench\Bench_Uninstall.exe' /S)
  add uninstall "$seconds"
  gone "$target"
  read -r seconds kib < <(measure "$work/empty/empty.exe" /S '/D=C:\qvp-bench-empty')
  add empty "$seconds"; add empty_peak "$kib"
  read -r seconds kib < <(measure "$work/flat/flat.exe" /S '/D=C:\qvp-bench-flat')
  add flat_peak "$kib"
  if [ "$nsis" = 1 ]; then
    rm -rf "$target"
    read -r seconds kib < <(measure "$work/nsis-payload.exe" /S '/D=C:\qvp-bench')
    add nsis_install "$seconds"; add nsis_peak "$kib"
    # The uninstaller copies itself away and returns at once; _?= keeps it in place and waits.
    read -r seconds _ < <(measure 'C:\qvp-bench\uninstall.exe' /S '_?=C:\qvp-bench')
    add nsis_uninstall "$seconds"
    rm -rf "$target"
    read -r seconds _ < <(measure "$work/nsis-empty.exe" /S '/D=C:\qvp-bench-nsis-empty')
    add nsis_empty "$seconds"
  fi
  rm -rf "$target"
  "$wine" "$work/bench.exe" /S '/D=C:\qvp-bench' >/dev/null 2>&1
  read -r seconds _ < <(measure "$work/delete_floor.exe" 'C:\qvp-bench')
  add floor "$seconds"
done
rm -rf "$WINEPREFIX"/drive_c/qvp-bench-*
med() { printf '%s\n' ${times[$1]} | median; }
mib() { echo $(($(med "$1") / 1024)); }

echo "payload: $files files, $((bytes / 1048576)) MiB; $runs runs, medians"
printf '%-34s %14s %14s %7s\n' figure ours NSIS ratio
row() {  # name, ours, NSIS (or empty)
  if [ -n "${3:-}" ]; then
    printf '%-34s %14s %14s %7s\n' "$1" "$2" "$3" "$(echo "scale=2; ${2%% *} / ${3%% *}" | bc)"
  else
    printf '%-34s %14s\n' "$1" "$2"
  fi
}
nsis_or() { [ "$nsis" = 1 ] && echo "$1" || true; }
row "build (all cores)" "$build_time s" "$(nsis_or "${nsis_build_time:-} s")"
row "setup size" "$(stat -c %s "$work/bench.exe") B" "$(nsis_or "$(stat -c %s "$work/nsis-payload.exe" 2>/dev/null) B")"
row "setup size, 32-bit programs" "$(stat -c %s "$work/x86/bench.exe") B" \
  "$(nsis_or "$(stat -c %s "$work/nsis-payload32.exe" 2>/dev/null) B")"
row "32-bit stub" "$(stat -c %s out/bin/qvpsetup.exe) B" \
  "$(nsis_or "$(stat -c %s /usr/share/nsis/Stubs/zlib-x86-unicode 2>/dev/null) B")"
row "64-bit stub" "$(stat -c %s out/bin/qvpsetup-x64.exe) B" \
  "$(nsis_or "$(stat -c %s /usr/share/nsis/Stubs/zlib-amd64-unicode 2>/dev/null) B")"
row "setup size less its stub" "$(($(stat -c %s "$work/bench.exe") - $(stat -c %s out/bin/qvpsetup-x64.exe))) B" \
  "$(nsis_or "$(($(stat -c %s "$work/nsis-payload.exe" 2>/dev/null || echo 0) - $(stat -c %s /usr/share/nsis/Stubs/zlib-amd64-unicode 2>/dev/null || echo 0))) B")"
row "install (unattended)" "$(med install) s" "$(nsis_or "$(med nsis_install) s")"
row "uninstall (unattended)" "$(med uninstall) s" "$(nsis_or "$(med nsis_uninstall) s")"
row "deleting the files, bare program" "$(med floor) s"
row "start and exit of an empty setup" "$(med empty) s" "$(nsis_or "$(med nsis_empty) s")"
row "peak memory of the installer" "$(mib peak) MiB" "$(nsis_or "$(mib nsis_peak) MiB")"
row "peak memory, empty setup" "$(mib empty_peak) MiB"
row "peak memory, one 64 MiB entry" "$(mib flat_peak) MiB"
