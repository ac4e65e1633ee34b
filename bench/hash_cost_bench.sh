#!/usr/bin/env bash
# What hashing every block as it is read costs: one generated product built
# by an earlier builder (BEFORE: a folder holding its host qvpbuild, qvpsetup
# and finalise) and by this one (out/bin), each setup then checked as the
# setup checks itself when it starts (qvpbuild --check) and installed
# unattended by the host setup, every run on two cores (taskset -c 0,1);
# prints the medians of wall seconds and peak memory side by side. The host
# setup shows what the program itself costs, without Wine's part.
# Usage: bench/hash_cost_bench.sh BEFORE [RUNS, default 5] [SCALE, default 1] [BIG, default half]
# (after ./run build; SCALE and BIG as in install_bench.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(cd "$1" && pwd)
runs=${2:-5}
scale=${3:-1}
big=${4:-half}
for program in qvpbuild qvpsetup finalise; do
  [ -x "$before/$program" ] || { echo "no $program in $before" >&2; exit 2; }
  [ -x "out/bin/$program" ] || { echo "no out/bin/$program (./run build makes it)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=(taskset -c 0,1)
python3 bench/mixed_payload.py "$work/payload" "$scale" "$big"
printf 'name "Bench"\nshortname "QvpHashBench"\noutfile bench\ninstalldir "C:\\qvp-bench"\nprefix Bench\nfile payload\\\n' >"$work/bench.qvs"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A seconds peaks
measure() {  # KEY COMMAND...: adds its wall seconds and peak resident kB
  local key=$1; shift
  "${pin[@]}" /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  read -r s kb <"$work/time.txt"
  seconds[$key]="${seconds[$key]:-} $s"
  peaks[$key]="${peaks[$key]:-} $kb"
}
for side in before after; do
  bin=$before
  [ "$side" = after ] && bin=$(pwd)/out/bin
  mkdir -p "$work/$side"
  "$bin/qvpbuild" "$work/bench.qvs" -o "$work/$side/bench" --stub "$bin/qvpsetup" --finaliser "$bin/finalise" >/dev/null
done
for _ in $(seq "$runs"); do
  for side in before after; do
    bin=$before
    [ "$side" = after ] && bin=$(pwd)/out/bin
    measure "$side check" "$bin/qvpbuild" --check "$work/$side/bench"
    rm -rf "$work/root"
    mkdir -p "$work/root"
    QVP_HOST_ROOT="$work/root" measure "$side install" "$work/$side/bench" /S '/D=C:\qvp-bench'
  done
done
printf 'payload: %s files, %s bytes; setup less its stub: %s bytes before, %s after\n' \
  "$(find "$work/payload" -type f | wc -l)" "$(du -sb "$work/payload" | cut -f1)" \
  "$(($(stat -c %s "$work/before/bench") - $(stat -c %s "$before/qvpsetup")))" \
  "$(($(stat -c %s "$work/after/bench") - $(stat -c %s out/bin/qvpsetup)))"
printf '%-10s %12s %12s %14s %14s\n' "" "before s" "after s" "before peak" "after peak"
for what in check install; do
  printf '%-10s %12s %12s %11s kB %11s kB\n' "$what" \
    "$(printf '%s\n' ${seconds[before $what]} | median)" "$(printf '%s\n' ${seconds[after $what]} | median)" \
    "$(printf '%s\n' ${peaks[before $what]} | median)" "$(printf '%s\n' ${peaks[after $what]} | median)"
done
