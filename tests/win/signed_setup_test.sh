#!/usr/bin/env bash
# A setup signed with Authenticode at build time (qvpbuild --sign running
# osslsigncode with a throw-away certificate)
# still verifies, reads with --check, installs and uninstalls under Wine; a
# changed byte inside its archive is still refused, and so is a data file
# forged with its CRCs kept; the uninstaller it leaves
# was made and signed with it at build time: it verifies, carries the
# uninstall icon, and uninstalls.
# Arguments: the source folder, the 64-bit stub, the 64-bit finaliser.
set -euo pipefail
source_dir=$1 stub=$2 finaliser=$3
builder="$source_dir/out/bin/qvpbuild"
wine=("$source_dir/cmake/wine-run" wine64)
export WINEPREFIX=${WINEPREFIX:-$source_dir/out/wine}
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -x "$builder" ] || fail "no native builder at $builder (./run build makes it)"

work=$(mktemp -d)
target_name="qvp-signed-$$"
drive="$WINEPREFIX/drive_c/$target_name"
cleanup() { rm -rf "$work" "$drive"; }
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -nodes \
  -subj "/CN=qvp test signer" 2>/dev/null
mkdir "$work/signed"
# Signed by the builder itself, the way a product's build would do it.
# A product name of its own: tests running at once would otherwise be two
# setups of one product, and the second would wait for none.
cp -r "$source_dir/examples/demo" "$work/demo"
sed -i "s/^shortname .*/shortname \"Qvp Demo $$\"/" "$work/demo/demo.qvs"
"$builder" "$work/demo/demo.qvs" -o "$work/signed/DemoSetup.exe" --stub "$stub" \
  --finaliser "$finaliser" --languages "$source_dir/languages" --layouts "$source_dir/layouts" \
  --sign "osslsigncode sign -certs '$work/cert.pem' -key '$work/key.pem' -n 'Qvp Demo Product' -in {} -out {}.signed >/dev/null && mv {}.signed {}" \
  >/dev/null
setup="$work/signed/DemoSetup.exe"

osslsigncode verify -CAfile "$work/cert.pem" -in "$setup" >/dev/null 2>&1 || fail "the signature does not verify"
"$builder" --check "$setup" >/dev/null || fail "--check does not read the signed setup"

# One changed byte inside the archive: refused at verification, nothing installed.
stub_size=$(stat -c %s "$stub")
cp "$setup" "$work/DemoSetup-damaged.exe"
mkdir "$work/damaged"
mv "$work/DemoSetup-damaged.exe" "$work/damaged/DemoSetup.exe"
byte=$(od -An -tu1 -j $((stub_size + 40)) -N1 "$work/damaged/DemoSetup.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte ^ 1) & 255)))" |
  dd of="$work/damaged/DemoSetup.exe" bs=1 seek=$((stub_size + 40)) conv=notrunc 2>/dev/null
if "$builder" --check "$work/damaged/DemoSetup.exe" >/dev/null 2>&1; then fail "--check passed a damaged signed setup"; fi
set +e
"${wine[@]}" "$work/damaged/DemoSetup.exe" /S "/D=C:\\$target_name" >/dev/null 2>&1
code=$?
set -e
[ $code -eq 2 ] || fail "a damaged signed setup ended with $code, not 2"
[ ! -e "$drive" ] || fail "a damaged signed setup wrote $drive"

# Split into data files (the noise, stored raw, lands in one), signed: a data
# file whose block is replaced with its CRCs made right is refused by the
# block's hash in the signed table, by --check and at start-up, nothing written.
cp -r "$work/demo" "$work/split-demo"
head -c 6000000 /dev/urandom >"$work/split-demo/payload/data/media.ogg"
mkdir "$work/split"
"$builder" "$work/split-demo/demo.qvs" -o "$work/split/DemoSetup.exe" --stub "$stub" \
  --finaliser "$finaliser" --languages "$source_dir/languages" --layouts "$source_dir/layouts" \
  --data-file-size 4M \
  --sign "osslsigncode sign -certs '$work/cert.pem' -key '$work/key.pem' -n 'Qvp Demo Product' -in {} -out {}.signed >/dev/null && mv {}.signed {}" \
  >/dev/null || fail "the split setup was not built"
data_file="$work/split/DemoSetup-1.bin"
[ -f "$data_file" ] || fail "the split setup has no data file"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/split/DemoSetup.exe" >/dev/null 2>&1 ||
  fail "the split setup's signature does not verify"
"$builder" --check "$work/split/DemoSetup.exe" >/dev/null || fail "--check does not pass the split setup"
python3 - "$data_file" "$work/split-demo/payload/data/media.ogg" <<'PY' || fail "no block of the data file could be forged"
# 64 bytes of the noise changed where the data file holds them, and the four
# after forged so that the CRC-32 of any run of bytes holding them stays.
import sys, zlib
path, noise = sys.argv[1], open(sys.argv[2], "rb").read()
data = bytearray(open(path, "rb").read())
at = data.find(noise[3000000:3000064])
if at < 0: sys.exit(1)
table = []
for n in range(256):
    c = n
    for _ in range(8): c = 0xEDB88320 ^ (c >> 1) if c & 1 else c >> 1
    table.append(c)
by_top = {c >> 24: n for n, c in enumerate(table)}
def forge(window, wanted):  # the last four bytes of window set so that its CRC is wanted
    before = 0xFFFFFFFF
    for b in window[:-4]: before = (before >> 8) ^ table[(before ^ b) & 0xFF]
    r = wanted ^ 0xFFFFFFFF
    for _ in range(4):
        k = by_top[r >> 24]
        r = ((r ^ table[k]) << 8 & 0xFFFFFFFF) | k
    window[-4:] = (r ^ before).to_bytes(4, "little")
region = data[at - 100000:at + 100000]
window = data[at:at + 68]
crc = zlib.crc32(window)
for i in range(64): window[i] ^= 0x5A
forge(window, crc)
data[at:at + 68] = window
if zlib.crc32(data[at - 100000:at + 100000]) != zlib.crc32(region): sys.exit(1)
open(path, "wb").write(data)
PY
if "$builder" --check "$work/split/DemoSetup.exe" >/dev/null 2>&1; then fail "--check passed a forged data file"; fi
set +e
said=$("${wine[@]}" "$work/split/DemoSetup.exe" /S "/D=C:\\$target_name" 2>&1)
code=$?
set -e
[ $code -eq 2 ] || fail "a signed setup with a forged data file ended with $code, not 2"
case "$said" in *"Verification Failed"*) ;; *) fail "a forged data file was refused with: $said" ;; esac
[ ! -e "$drive" ] || fail "a signed setup with a forged data file wrote $drive"

"${wine[@]}" "$setup" /S "/D=C:\\$target_name" || fail "the signed setup did not install"
[ -f "$drive/docs/readme.txt" ] || fail "the signed setup installed no payload"
uninstaller="$drive/Demo_Uninstall.exe"
[ -f "$uninstaller" ] || fail "no uninstaller"
osslsigncode verify -CAfile "$work/cert.pem" -in "$uninstaller" >/dev/null 2>&1 ||
  fail "the installed uninstaller's signature does not verify"
"$builder" --check "$uninstaller" >/dev/null || fail "the uninstaller's archive does not read"
# Its main icon is the uninstall layout's: the 32-pixel picture as the icon file holds it.
python3 - "$uninstaller" "$source_dir/layouts/modern-uninstall/icon.ico" <<'PY' || fail "the uninstaller lacks the uninstall icon"
import struct, sys
program, icon = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
size, at = struct.unpack("<II", icon[14:22])
sys.exit(0 if icon[at:at + size] in program else 1)
PY
"${wine[@]}" "C:\\$target_name\\Demo_Uninstall.exe" /S || fail "the uninstaller did not run"
for _ in $(seq 100); do [ -e "$drive" ] || break; sleep 0.2; done
[ ! -e "$drive" ] || fail "the uninstall left $drive"

# Handed another setup file, the signed setup installs it only when it is
# signed by the same signer and its signature holds for its bytes.
sign_with() {  # key prefix, file
  osslsigncode sign -certs "$work/$1cert.pem" -key "$work/$1key.pem" -n 'Qvp Demo Product' -in "$2" \
    -out "$2.signed" >/dev/null && mv "$2.signed" "$2"
}
openssl req -x509 -newkey rsa:2048 -keyout "$work/otherkey.pem" -out "$work/othercert.pem" -days 2 -nodes \
  -subj "/CN=someone else" 2>/dev/null
for kind in unsigned other same tampered; do
  mkdir -p "$work/named-$kind"
  "$builder" "$work/demo/demo.qvs" -o "$work/named-$kind/DemoSetup.exe" --stub "$stub" --finaliser "$finaliser" \
    --languages "$source_dir/languages" --layouts "$source_dir/layouts" >/dev/null
done
sign_with other "$work/named-other/DemoSetup.exe"
sign_with "" "$work/named-same/DemoSetup.exe"
sign_with "" "$work/named-tampered/DemoSetup.exe"
tampered="$work/named-tampered/DemoSetup.exe"
byte=$(od -An -tu1 -j $((stub_size + 40)) -N1 "$tampered" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte ^ 1) & 255)))" | dd of="$tampered" bs=1 seek=$((stub_size + 40)) conv=notrunc 2>/dev/null
for kind in unsigned other tampered; do
  set +e
  said=$("${wine[@]}" "$setup" "$(printf 'Z:%s' "$work/named-$kind/DemoSetup.exe" | tr / '\\')" /S "/D=C:\\$target_name" 2>&1)
  code=$?
  set -e
  [ $code -eq 2 ] || fail "handed a setup file that is $kind, the signed setup ended with $code, not 2"
  case "$said" in *"is refused:"*) ;; *) fail "handed a setup file that is $kind, the signed setup said: $said" ;; esac
  [ ! -e "$drive" ] || fail "handed a setup file that is $kind, the signed setup wrote $drive"
done
"${wine[@]}" "$setup" "$(printf 'Z:%s' "$work/named-same/DemoSetup.exe" | tr / '\\')" /S "/D=C:\\$target_name" ||
  fail "handed a setup file signed by the same signer, the signed setup did not install it"
[ -f "$drive/docs/readme.txt" ] || fail "the setup file of the same signer installed nothing"
"${wine[@]}" "C:\\$target_name\\Demo_Uninstall.exe" /S || fail "the second uninstall did not run"
for _ in $(seq 100); do [ -e "$drive" ] || break; sleep 0.2; done
echo "signed setup: verifies, checks, installs, its signed uninstaller uninstalls; a damaged one is refused;"
echo "handed another setup file, it installs only one its signer signed; a forged data file is refused"
