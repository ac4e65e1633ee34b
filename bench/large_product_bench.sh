#!/usr/bin/env bash
# Install throughput (MB/s) of a 1 GB product, as games ship: the real
# payload of Debian packages (programs, documentation, fonts) with packed
# media files that do not compress, 1 GB in all. Built by qvpbuild as one
# setup and as a setup with data files of 300 MB beside it, and by NSIS,
# whose setups end at 2 GB, so 1 GB is as large as a product can be for
# both; each installed unattended under wine64.
# Usage: bench/large_product_bench.sh [RUNS, default 1] [MB, default 1000]   (after ./run build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1}
total=$((${2:-1000} * 1000000))
packages=(libllvm15 python3.11-doc libicu72 fonts-dejavu-core fonts-liberation2 cmake-data)
. bench/bench_common.sh

payload="$work/payload"
real_payload "$payload/software" "${packages[@]}"
# Media to the total: four files of random bytes, as packed textures and sound are.
media=$(( (total - $(du -sb "$payload" | cut -f1)) / 4 ))
mkdir -p "$payload/media"
for i in 1 2 3 4; do head -c "$media" /dev/urandom > "$payload/media/pack$i.dat"; done
files=$(find "$payload" -type f | wc -l)
bytes=$(du -sb "$payload" | cut -f1)

build_qvp qvp-lzma "$payload"
build_qvp qvp-lzma-data-files "$payload" --data-file-size 300M
build_qvp qvp-zlib "$payload" --compression zlib
build_nsis nsis-zlib "$payload" zlib
build_nsis nsis-solid-lzma "$payload" "/SOLID lzma"

setups=(qvp-lzma qvp-lzma-data-files nsis-solid-lzma qvp-zlib nsis-zlib)
for _ in $(seq "$runs"); do
  for setup in "${setups[@]}"; do time_install "$setup" "$files"; done
done

echo "payload: ${packages[*]} and 4 media files of random bytes"
echo "  $files files, $((bytes / 1000000)) MB; $runs runs, medians; $(nproc) cores"
printf '%-22s %14s %10s %10s %12s %10s\n' setup "size (B)" "build (s)" "install (s)" "MB/s" "peak (MiB)"
for setup in "${setups[@]}"; do
  seconds=$(med "${times[$setup]}")
  printf '%-22s %14s %10s %10s %12s %10s\n' "$setup" "${size[$setup]}" "${build[$setup]}" "$seconds" \
    "$(echo "scale=1; $bytes / 1000000 / $seconds" | bc)" "$(($(med "${peaks[$setup]}") / 1024))"
done
echo "MB/s: the product's bytes over the install's wall time"
