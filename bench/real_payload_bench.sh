#!/usr/bin/env bash
# Setup size, build time, unattended install time and installer peak memory on
# a real payload: the files of a few Debian packages (an LLVM library of over
# 100 MB, the Python HTML documentation, ICU's data, fonts, CMake's modules),
# built by qvpbuild (LZMA and zlib) and by NSIS (zlib, LZMA, /SOLID LZMA),
# installed under wine64 side by side. The packages are fetched once into
# out/bench-cache; makensis comes from Debian's nsis package.
# Usage: bench/real_payload_bench.sh [RUNS, default 3]   (after ./run build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
runs=${1:-3}
packages=(libllvm15 python3.11-doc libicu72 fonts-dejavu-core fonts-liberation2 cmake-data)
cache="$ROOT/out/bench-cache"
mkdir -p "$cache"
if ! command -v makensis >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends nsis >/dev/null
fi
(cd "$cache" && for p in "${packages[@]}"; do ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download "$p" >/dev/null 2>&1; done)

work=$(mktemp -d)
export WINEPREFIX="$ROOT/out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k; rm -rf "$work" "$WINEPREFIX"/drive_c/qvp-real-*' EXIT

for p in "${packages[@]}"; do mkdir -p "$work/payload/$p" && dpkg-deb -x "$cache/${p}"_*.deb "$work/payload/$p"; done
# Links are not files a setup carries: the documentation's links to shared files are dropped.
find "$work/payload" -type l -delete
files=$(find "$work/payload" -type f | wc -l)
bytes=$(du -sb "$work/payload" | cut -f1)
largest=$(find "$work/payload" -type f -printf '%s\n' | sort -n | tail -1)

seconds_of() {  # runs a command, prints its wall seconds
  local start
  start=$(date +%s.%N)
  "$@" >/dev/null
  echo "$(date +%s.%N) - $start" | bc
}
declare -A build size setup_of
# A setup starts only under the name it was built with: each has a folder of its own.
for method in lzma zlib; do
  mkdir -p "$work/qvp-$method"
  ln -s "$work/payload" "$work/qvp-$method/payload"
  printf 'name "Real"\nshortname "QvpReal"\noutfile real.exe\ninstalldir "C:\\qvp-real-%s"\nprefix Real\nfile payload\\\n' \
    "$method" > "$work/qvp-$method/real.qvs"
  build[qvp-$method]=$(seconds_of out/bin/qvpbuild "$work/qvp-$method/real.qvs" \
    --compression "$method" --stub out/bin/qvpsetup-x64.exe --finaliser out/bin/finalise-x64.exe)
  size[qvp-$method]=$(stat -c %s "$work/qvp-$method/real.exe")
  setup_of[qvp-$method]="$work/qvp-$method/real.exe"
done
for kind in zlib lzma solid-lzma; do
  compressor=${kind/solid-/\/SOLID }
  cat > "$work/nsis-$kind.nsi" <<NSI
Unicode true
Target amd64-unicode
OutFile "$work/nsis-$kind.exe"
InstallDir "C:\\qvp-real-nsis-$kind"
SetCompressor $compressor
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/payload/*"
SectionEnd
NSI
  build[nsis-$kind]=$(seconds_of makensis -V1 "$work/nsis-$kind.nsi")
  size[nsis-$kind]=$(stat -c %s "$work/nsis-$kind.exe")
  setup_of[nsis-$kind]="$work/nsis-$kind.exe"
done

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
declare -A times peaks
for _ in $(seq "$runs"); do
  for setup in qvp-lzma nsis-solid-lzma nsis-lzma qvp-zlib nsis-zlib; do
    folder="qvp-real-${setup#qvp-}"
    [ "${setup#nsis}" != "$setup" ] && folder="qvp-real-$setup"
    rm -rf "$WINEPREFIX/drive_c/$folder"
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$wine" "${setup_of[$setup]}" /S "/D=C:\\$folder" >/dev/null 2>&1 || true
    read -r seconds kib < "$work/time.txt"
    times[$setup]="${times[$setup]:-} $seconds"
    peaks[$setup]="${peaks[$setup]:-} $kib"
    installed=$(find "$WINEPREFIX/drive_c/$folder" -type f | wc -l)
    # Our setups also write their uninstaller and install log beside the payload.
    [ "$installed" -ge "$files" ] || echo "warning: $setup installed $installed of $files files" >&2
    rm -rf "$WINEPREFIX/drive_c/$folder"
  done
done
med() { printf '%s\n' $1 | median; }

echo "payload: ${packages[*]}"
echo "  $files files, $((bytes / 1048576)) MiB, the largest $((largest / 1048576)) MiB; $runs runs, medians; $(nproc) cores"
printf '%-18s %14s %8s %10s %10s %10s\n' setup "size (B)" ratio "build (s)" "install (s)" "peak (MiB)"
for setup in qvp-lzma nsis-solid-lzma nsis-lzma qvp-zlib nsis-zlib; do
  printf '%-18s %14s %8s %10s %10s %10s\n' "$setup" "${size[$setup]}" \
    "$(echo "scale=3; ${size[$setup]} / ${size[nsis-solid-lzma]}" | bc)" "${build[$setup]}" \
    "$(med "${times[$setup]}")" "$(($(med "${peaks[$setup]}") / 1024))"
done
echo "ratio: size over NSIS /SOLID lzma's"
