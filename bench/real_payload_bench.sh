#!/usr/bin/env bash
# Setup size, build time, unattended install time and installer peak memory,
# side by side in one run: qvpbuild (LZMA and zlib) and NSIS (zlib, LZMA,
# /SOLID LZMA), with the floor (the same files written from one uncompressed
# blob by a bare program of ours, bench/write_floor.c), installed under wine64.
# Two payloads: the files of a few Debian packages (an LLVM library of over
# 100 MB, the Python HTML documentation, ICU's data, fonts, CMake's modules;
# fetched once into out/bench-cache) and the generated mixed payload of
# install_bench.sh (bench/mixed_payload.py: text beside random binaries).
# makensis comes from Debian's nsis package. CORES=2 (the default here) runs
# everything, the Wine server included, on two cores (taskset -c 0,1); CORES=all
# on every core. Installs are medians of RUNS, builds of BUILD_RUNS (default RUNS).
# Usage: bench/real_payload_bench.sh [RUNS, default 3] [PAYLOADS, default "debian mixed"]   (after ./run build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
payloads=${2:-debian mixed}
export CORES=${CORES:-2} BUILD_RUNS=${BUILD_RUNS:-$runs}
. bench/bench_common.sh

# ratio A B: A over B, three places.
ratio() { echo "scale=3; $1 / $2" | bc; }

for payload in $payloads; do
  unset build size setup_of times peaks floor_args
  declare -A build size setup_of times peaks floor_args
  case $payload in
    debian) real_payload "$work/$payload/payload" "${debian_packages[@]}" ;;
    mixed) python3 bench/mixed_payload.py "$work/$payload/payload" 1 half ;;
    *) echo "no payload $payload (debian, mixed)" >&2; exit 2 ;;
  esac
  files=$(find "$work/$payload/payload" -type f | wc -l)
  bytes=$(du -sb "$work/$payload/payload" | cut -f1)

  for method in lzma zlib; do build_qvp "qvp-$method" "$work/$payload/payload" --compression "$method"; done
  build_nsis nsis-zlib "$work/$payload/payload" zlib
  build_nsis nsis-lzma "$work/$payload/payload" lzma
  build_nsis nsis-solid-lzma "$work/$payload/payload" "/SOLID lzma"
  write_floor floor "$work/$payload/payload"

  setups=(qvp-lzma nsis-solid-lzma nsis-lzma qvp-zlib nsis-zlib floor)
  for _ in $(seq "$runs"); do
    for setup in "${setups[@]}"; do time_install "$setup" "$files"; done
  done

  echo
  echo "payload $payload: $files files, $((bytes / 1048576)) MiB; cores: $CORES; installs: medians of $runs, builds: of $BUILD_RUNS"
  printf '%-16s %11s %6s %9s %6s %9s %6s %6s %9s\n' setup "size (B)" "/solid" "build (s)" "/solid" \
    "install s" "/peer" "/floor" "peak MiB"
  floor=$(med "${times[floor]}")
  for setup in "${setups[@]}"; do
    install=$(med "${times[$setup]}")
    # Each of ours beside its peer: LZMA beside /SOLID lzma, zlib beside NSIS zlib.
    peer=nsis-solid-lzma
    case $setup in *zlib) peer=nsis-zlib ;; esac
    if [ "$setup" = floor ]; then
      printf '%-16s %11s %6s %9s %6s %9s %6s %6s %9s\n' "$setup" - - - - "$install" - 1 \
        "$(($(med "${peaks[$setup]}") / 1024))"
      continue
    fi
    printf '%-16s %11s %6s %9.2f %6s %9s %6s %6s %9s\n' "$setup" "${size[$setup]}" \
      "$(ratio "${size[$setup]}" "${size[nsis-solid-lzma]}")" "${build[$setup]}" \
      "$(ratio "${build[$setup]}" "${build[nsis-solid-lzma]}")" "$install" \
      "$(ratio "$install" "$(med "${times[$peer]}")")" "$(ratio "$install" "$floor")" \
      "$(($(med "${peaks[$setup]}") / 1024))"
  done
  echo "/solid: over NSIS /SOLID lzma's; /peer: install over NSIS /SOLID lzma's (LZMA) or NSIS zlib's (zlib); /floor: over the bare program's"
done
