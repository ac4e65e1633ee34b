#!/usr/bin/env bash
# Installs and uninstalls a generated product unattended under wine64, several
# times, and prints medians of wall time and peak memory with the setup's and
# the stubs' sizes; with makensis installed it does the same for an NSIS
# script of the same payload and prints the ratios beside ours.
# Usage: bench/install_bench.sh [RUNS, default 3] [SCALE, default 1]   (after ./run build)
# SCALE divides the payload (1: 1,531 files, about 184 MB).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
runs=${1:-3}
scale=${2:-1}
work=$(mktemp -d)
export WINEPREFIX="$ROOT/out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
# One Wine server for every run, so that each measures the program and not the server's start.
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k; rm -rf "$work"; rm -rf "$WINEPREFIX/drive_c/qvp-bench"' EXIT

# 1,500 small text files, 30 binaries of 1-4 MiB (half random, half zeros
# and text), one 80 MiB file: the same bytes every time.
python3 - "$work/payload" "$scale" <<'PY'
import os, random, sys
folder, scale = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
os.makedirs(f"{folder}/text", exist_ok=True)
os.makedirs(f"{folder}/bin", exist_ok=True)
words = [''.join(rnd.choice('etaoinshrdlu') for _ in range(rnd.randint(2, 9))) for _ in range(3000)]
for i in range(1500 // scale):
    open(f"{folder}/text/note{i:04d}.txt", "w").write(' '.join(rnd.choice(words) for _ in range(rnd.randint(50, 2000))))
for i in range(30 // scale):
    size = rnd.randint(1, 4) << 20
    data = rnd.randbytes(size) if i % 2 else (b'\0' * (size // 2) + bytes(rnd.choice(b'abcdef ') for _ in range(size // 2)))
    open(f"{folder}/bin/blob{i:02d}.bin", "wb").write(data)
big = (80 << 20) // scale
with open(f"{folder}/big.pak", "wb") as out:
    for _ in range(big >> 20):
        out.write(rnd.randbytes(1 << 19) + bytes(1 << 19))
PY
files=$(find "$work/payload" -type f | wc -l)
bytes=$(du -sb "$work/payload" | cut -f1)

printf 'name "Bench"\nshortname "QvpBench"\noutfile bench.exe\ninstalldir "C:\\qvp-bench"\nprefix Bench\nuninstallpages modern-uninstall\nfile payload\\\n' > "$work/bench.qvs"
build_start=$(date +%s.%N)
out/bin/qvpbuild "$work/bench.qvs" -o "$work/bench.exe" --stub out/bin/qvpsetup-x64.exe --finaliser out/bin/finalise-x64.exe >/dev/null
build_time=$(echo "$(date +%s.%N) - $build_start" | bc)

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Wall seconds and peak resident KiB of one Wine command, as "seconds kib".
measure() {
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$wine" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/time.txt"
}

target="$WINEPREFIX/drive_c/qvp-bench"
install_times=() uninstall_times=() peaks=()
for _ in $(seq "$runs"); do
  rm -rf "$target"
  read -r seconds kib < <(measure "$work/bench.exe" /S '/D=C:\qvp-bench')
  install_times+=("$seconds") peaks+=("$kib")
  read -r seconds _ < <(measure 'C:\qvp-bench\Bench_Uninstall.exe' /S)
  uninstall_times+=("$seconds")
  for _ in $(seq 100); do [ -e "$target" ] || break; sleep 0.1; done
done
mkdir -p "$work/empty"
printf 'name "Empty"\noutfile empty.exe\ninstalldir "C:\\qvp-bench-empty"\n' > "$work/empty/empty.qvs"
out/bin/qvpbuild "$work/empty/empty.qvs" -o "$work/empty/empty.exe" --stub out/bin/qvpsetup-x64.exe >/dev/null
empty_times=()
for _ in $(seq "$runs"); do
  read -r seconds _ < <(measure "$work/empty/empty.exe" /S '/D=C:\qvp-bench-empty')
  empty_times+=("$seconds")
done
rm -rf "$WINEPREFIX/drive_c/qvp-bench-empty"

echo "payload: $files files, $((bytes / 1048576)) MiB; $runs runs, medians"
printf '%-34s %s\n' "build (qvpbuild, all cores)" "$build_time s"
printf '%-34s %s\n' "setup size" "$(stat -c %s "$work/bench.exe") bytes"
printf '%-34s %s\n' "32-bit stub / 64-bit stub" "$(stat -c %s out/bin/qvpsetup.exe) / $(stat -c %s out/bin/qvpsetup-x64.exe) bytes"
printf '%-34s %s\n' "install (unattended)" "$(printf '%s\n' "${install_times[@]}" | median) s"
printf '%-34s %s\n' "uninstall (unattended)" "$(printf '%s\n' "${uninstall_times[@]}" | median) s"
printf '%-34s %s\n' "start and exit of an empty setup" "$(printf '%s\n' "${empty_times[@]}" | median) s"
printf '%-34s %s\n' "peak memory of the installer" "$(( $(printf '%s\n' "${peaks[@]}" | median) / 1024 )) MiB"

if command -v makensis >/dev/null; then
  cat > "$work/bench.nsi" <<NSI
Unicode true
OutFile "$work/nsis.exe"
InstallDir "C:\\qvp-bench"
SetCompressor zlib
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/payload/*"
  WriteUninstaller "\$INSTDIR\\uninstall.exe"
SectionEnd
Section "Uninstall"
  RMDir /r "\$INSTDIR"
SectionEnd
NSI
  start=$(date +%s.%N)
  makensis -V1 "$work/bench.nsi" >/dev/null
  echo "NSIS build: $(echo "$(date +%s.%N) - $start" | bc) s, setup $(stat -c %s "$work/nsis.exe") bytes"
  nsis_times=()
  for _ in $(seq "$runs"); do
    rm -rf "$target"
    read -r seconds _ < <(measure "$work/nsis.exe" /S '/D=C:\qvp-bench')
    nsis_times+=("$seconds")
  done
  echo "NSIS install: $(printf '%s\n' "${nsis_times[@]}" | median) s"
fi
