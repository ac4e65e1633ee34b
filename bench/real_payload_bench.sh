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
runs=${1:-3}
. bench/bench_common.sh
packages=("${debian_packages[@]}")

real_payload "$work/payload" "${packages[@]}"
files=$(find "$work/payload" -type f | wc -l)
bytes=$(du -sb "$work/payload" | cut -f1)
largest=$(find "$work/payload" -type f -printf '%s\n' | sort -n | tail -1)

for method in lzma zlib; do build_qvp "qvp-$method" "$work/payload" --compression "$method"; done
build_nsis nsis-zlib "$work/payload" zlib
build_nsis nsis-lzma "$work/payload" lzma
build_nsis nsis-solid-lzma "$work/payload" "/SOLID lzma"

setups=(qvp-lzma nsis-solid-lzma nsis-lzma qvp-zlib nsis-zlib)
for _ in $(seq "$runs"); do
  for setup in "${setups[@]}"; do time_install "$setup" "$files"; done
done

echo "payload: ${packages[*]}"
echo "  $files files, $((bytes / 1048576)) MiB, the largest $((largest / 1048576)) MiB; $runs runs, medians; $(nproc) cores"
printf '%-18s %14s %8s %10s %10s %10s\n' setup "size (B)" ratio "build (s)" "install (s)" "peak (MiB)"
for setup in "${setups[@]}"; do
  printf '%-18s %14s %8s %10s %10s %10s\n' "$setup" "${size[$setup]}" \
    "$(echo "scale=3; ${size[$setup]} / ${size[nsis-solid-lzma]}" | bc)" "${build[$setup]}" \
    "$(med "${times[$setup]}")" "$(($(med "${peaks[$setup]}") / 1024))"
done
echo "ratio: size over NSIS /SOLID lzma's"
