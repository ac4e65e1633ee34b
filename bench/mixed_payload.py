# The generated product of the install and packing benchmarks, the same bytes
# every time: 1,500 small text files, 30 binaries of 1-4 MiB (half random,
# half zeros and text), one 80 MiB file (BIG: "half" random and half zeros,
# or all "random"). With "repeats", also what products carry more than once:
# the text folder again under another name, and each random binary copied
# into a second folder.
# Usage: python3 bench/mixed_payload.py FOLDER [SCALE [BIG [repeats]]]
import os, random, shutil, sys
folder = sys.argv[1]
scale = int(sys.argv[2]) if len(sys.argv) > 2 else 1
kind = sys.argv[3] if len(sys.argv) > 3 else "half"
repeats = len(sys.argv) > 4 and sys.argv[4] == "repeats"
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
        out.write(rnd.randbytes(1 << 19) + (rnd.randbytes(1 << 19) if kind == "random" else bytes(1 << 19)))
if repeats:
    shutil.copytree(f"{folder}/text", f"{folder}/zz-text-again")
    os.makedirs(f"{folder}/zz-assets", exist_ok=True)
    for i in range(1, 30 // scale, 2):
        shutil.copy(f"{folder}/bin/blob{i:02d}.bin", f"{folder}/zz-assets/blob{i:02d}.bin")
