#!/usr/bin/env bash
# Setup size and build time of two qvpbuild programs side by side (BEFORE,
# say a build of an earlier commit, and out/bin/qvpbuild) on the Debian
# payload of real_payload_bench.sh and on the generated mixed payload of
# install_bench.sh (also with repeats: a folder and some binaries twice),
# LZMA and zlib, on every core and on two (taskset -c 0,1). Each setup of
# out/bin/qvpbuild is checked with --check. Build times are medians of RUNS.
# Usage: bench/packing_bench.sh BEFORE [RUNS, default 3]   (after a native-release build)
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "$1")
after=$(realpath out/bin/qvpbuild)
runs=${2:-3}
. bench/payloads.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/none"
# Both builders write onto the same stub.
stub=$(realpath out/bin/qvpsetup)

real_payload "$work/debian/payload" "${debian_packages[@]}"
python3 bench/mixed_payload.py "$work/mixed/payload" 1 half
python3 bench/mixed_payload.py "$work/repeats/payload" 1 half repeats
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# build PROGRAM PAYLOAD METHOD CORES: "seconds size", the median of the runs' times.
build() {
  local program=$1 payload=$2 method=$3 cores=$4 times="" start out
  out="$work/$payload/setup.exe"
  printf 'outfile setup.exe\nfile payload\\\n' > "$work/$payload/setup.qvs"
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    if [ "$cores" = all ]; then
      "$program" "$work/$payload/setup.qvs" --stub "$stub" --compression "$method" --languages "$work/none" --layouts "$work/none" >/dev/null
    else
      taskset -c 0,1 "$program" "$work/$payload/setup.qvs" --stub "$stub" --threads 2 --compression "$method" \
        --languages "$work/none" --layouts "$work/none" >/dev/null 2>&1
    fi
    times="$times $(echo "$(date +%s.%N) - $start" | bc)"
  done
  [ "$program" = "$after" ] && { "$after" --check "$out" >/dev/null || echo "warning: $payload $method: --check failed" >&2; }
  echo "$(printf '%s\n' $times | median) $(stat -c %s "$out")"
}

echo "$(nproc) cores; $runs runs, median build times; sizes with the host stub ($(stat -c %s out/bin/qvpsetup) B)"
printf '%-9s %-5s %-5s %12s %12s %7s %9s %9s %7s\n' payload comp cores "before (B)" "after (B)" size "before s" "after s" time
for payload in debian mixed repeats; do
  for method in lzma zlib; do
    for cores in all 2; do
      read -r bt bs < <(build "$before" "$payload" "$method" "$cores")
      read -r at as < <(build "$after" "$payload" "$method" "$cores")
      printf '%-9s %-5s %-5s %12s %12s %7s %9.2f %9.2f %7s\n' "$payload" "$method" "$cores" "$bs" "$as" \
        "$(echo "scale=3; $as / $bs" | bc)" "$bt" "$at" "$(echo "scale=2; $at / $bt" | bc)"
    done
  done
done
echo "size, time: after over before"
