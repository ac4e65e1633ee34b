# Shared by the benchmarks that build one payload with qvpbuild and with NSIS
# and install each setup unattended under wine64. Sourced after "set -euo
# pipefail" from the repository's root; sets ROOT, work, wine and the tables
# build, size, setup_of, times and peaks, keyed by a setup's name.
ROOT=$(pwd)
. bench/payloads.sh
if ! command -v makensis >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends nsis >/dev/null
fi
work=$(mktemp -d)
export WINEPREFIX="$ROOT/out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
# One Wine server for every run, so that each measures the program and not the server's start.
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k; rm -rf "$work" "$WINEPREFIX"/drive_c/qvp-real-*' EXIT
declare -A build size setup_of times peaks

seconds_of() {  # runs a command, prints its wall seconds
  local start
  start=$(date +%s.%N)
  "$@" >/dev/null
  echo "$(date +%s.%N) - $start" | bc
}

# build_qvp NAME PAYLOAD [qvpbuild options...]: the 64-bit setup of the
# payload, in a folder of its own (a setup starts only under its name).
build_qvp() {
  local name=$1 payload=$2; shift 2
  mkdir -p "$work/$name"
  ln -sfn "$payload" "$work/$name/payload"
  printf 'name "Real"\nshortname "QvpReal"\noutfile real.exe\ninstalldir "C:\\qvp-real-%s"\nprefix Real\nfile payload\\\n' \
    "$name" > "$work/$name/real.qvs"
  build[$name]=$(seconds_of out/bin/qvpbuild "$work/$name/real.qvs" \
    --stub out/bin/qvpsetup-x64.exe --finaliser out/bin/finalise-x64.exe "$@")
  # The setup with its data files, if any.
  size[$name]=$(find "$work/$name" -maxdepth 1 \( -name real.exe -o -name 'real-*.bin' \) -printf '%s\n' |
    awk '{ s += $1 } END { print s }')
  setup_of[$name]="$work/$name/real.exe"
}

# build_nsis NAME PAYLOAD COMPRESSOR ("zlib", "lzma", "/SOLID lzma"): the 64-bit NSIS setup.
build_nsis() {
  local name=$1 payload=$2 compressor=$3
  cat > "$work/$name.nsi" <<NSI
Unicode true
Target amd64-unicode
OutFile "$work/$name.exe"
InstallDir "C:\\qvp-real-$name"
SetCompressor $compressor
Section
  SetOutPath "\$INSTDIR"
  File /r "$payload/*"
SectionEnd
NSI
  build[$name]=$(seconds_of makensis -V1 "$work/$name.nsi")
  size[$name]=$(stat -c %s "$work/$name.exe")
  setup_of[$name]="$work/$name.exe"
}

# time_install NAME FILES: installs the setup unattended into a fresh folder,
# adds its wall seconds and peak memory (KiB) to the tables, and warns when
# fewer than FILES files landed.
time_install() {
  local name=$1 files=$2 folder="qvp-real-$1" seconds kib installed
  rm -rf "${WINEPREFIX:?}/drive_c/$folder"
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$wine" "${setup_of[$name]}" /S "/D=C:\\$folder" >/dev/null 2>&1 || true
  read -r seconds kib < "$work/time.txt"
  times[$name]="${times[$name]:-} $seconds"
  peaks[$name]="${peaks[$name]:-} $kib"
  installed=$(find "$WINEPREFIX/drive_c/$folder" -type f | wc -l)
  # Our setups also write their uninstaller and install log beside the payload.
  [ "$installed" -ge "$files" ] || echo "warning: $name installed $installed of $files files" >&2
  rm -rf "${WINEPREFIX:?}/drive_c/$folder"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
med() { printf '%s\n' $1 | median; }
