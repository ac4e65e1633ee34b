#!/usr/bin/env bash
# Times qvpbuild packing a generated payload with one thread and with all cores.
# Usage: bench/builder_bench.sh [MiB, default 128]   (after ./run build)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-128}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/payload"
# Text-like files that compress about 3:1, 1 MiB each, made the same way every time.
python3 - "$work/payload" "$mib" <<'PY'
import random, sys
folder, mib = sys.argv[1], int(sys.argv[2])
rnd = random.Random(1)
words = [''.join(rnd.choice('abcdefghijklmnop') for _ in range(rnd.randint(2, 9))) for _ in range(4000)]
for i in range(mib):
    text = []
    size = 0
    while size < 1 << 20:
        w = rnd.choice(words) + ' '
        text.append(w)
        size += len(w)
    open(f"{folder}/file{i:04d}.txt", "w").write(''.join(text)[: 1 << 20])
PY
printf 'outfile bench.exe\nfile payload\\\n' > "$work/bench.qvs"
for threads in 1 $(nproc); do
  start=$(date +%s.%N)
  out/bin/qvpbuild "$work/bench.qvs" -o "$work/bench-$threads.exe" --threads "$threads" --languages "$work" --layouts "$work"
  end=$(date +%s.%N)
  echo "$mib MiB with $threads thread(s): $(echo "$end - $start" | bc) s"
done
cmp "$work/bench-1.exe" "$work/bench-$(nproc).exe" && echo "outputs identical"
