# Shared by the benchmarks that build one payload with qvpbuild and with NSIS
# and install each setup unattended under wine64. Sourced after "set -euo
# pipefail" from the repository's root; sets ROOT, work, wine and the tables
# build, size, setup_of, times and peaks, keyed by a setup's name. With
# CORES=2 set before, every build, install and the Wine server run on two
# cores (taskset -c 0,1).
ROOT=$(pwd)
. bench/payloads.sh
if ! command -v makensis >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends nsis >/dev/null
fi
work=$(mktemp -d)
export WINEPREFIX="$ROOT/out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
pin=()
[ "${CORES:-all}" = 2 ] && pin=(taskset -c 0,1)
# One Wine server for every run, so that each measures the program and not the server's start.
"${pin[@]}" /usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k; rm -rf "$work" "$WINEPREFIX"/drive_c/qvp-real-*' EXIT
declare -A build size setup_of times peaks

seconds_of() {  # runs a command, prints its wall seconds
  local start
  start=$(date +%s.%N)
  "${pin[@]}" "$@" >/dev/null
  echo "$(date +%s.%N) - $start" | bc
}
# build_runs NAME COMMAND...: runs the build BUILD_RUNS times (default 1), the median of its seconds in build.
build_runs() {
  local name=$1 all=""; shift
  for _ in $(seq "${BUILD_RUNS:-1}"); do all="$all $(seconds_of "$@")"; done
  build[$name]=$(med "$all")
}

# build_qvp NAME PAYLOAD [qvpbuild options...]: the 64-bit setup of the
# payload, in a folder of its own (a setup starts only under its name).
build_qvp() {
  local name=$1 payload=$2; shift 2
  mkdir -p "$work/$name"
  ln -sfn "$payload" "$work/$name/payload"
  printf 'name "Real"\nshortname "QvpReal"\noutfile real.exe\ninstalldir "C:\\qvp-real-%s"\nprefix Real\nfile payload\\\n' \
    "$name" > "$work/$name/real.qvs"
  local threads=()
  [ "${CORES:-all}" = 2 ] && threads=(--threads 2)
  build_runs "$name" out/bin/qvpbuild "$work/$name/real.qvs" \
    --stub out/bin/qvpsetup-x64.exe --finaliser out/bin/finalise-x64.exe "${threads[@]}" "$@"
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
  build_runs "$name" makensis -V1 "$work/$name.nsi"
  size[$name]=$(stat -c %s "$work/$name.exe")
  setup_of[$name]="$work/$name.exe"
}

# time_install NAME FILES: installs the setup unattended into a fresh folder,
# adds its wall seconds and peak memory (KiB) to the tables, and warns when
# fewer than FILES files landed.
time_install() {
  local name=$1 files=$2 folder="qvp-real-$1" seconds kib installed
  rm -rf "${WINEPREFIX:?}/drive_c/$folder"
  local args=(/S "/D=C:\\$folder")
  # shellcheck disable=SC2206  # the floor's blob and list, two paths without spaces
  [ -n "${floor_args[$name]:-}" ] && args=(${floor_args[$name]} "C:\\$folder")
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "${pin[@]}" "$wine" "${setup_of[$name]}" "${args[@]}" \
    >/dev/null 2>&1 || true
  read -r seconds kib < "$work/time.txt"
  times[$name]="${times[$name]:-} $seconds"
  peaks[$name]="${peaks[$name]:-} $kib"
  installed=$(find "$WINEPREFIX/drive_c/$folder" -type f | wc -l)
  # Our setups also write their uninstaller and install log beside the payload.
  [ "$installed" -ge "$files" ] || echo "warning: $name installed $installed of $files files" >&2
  rm -rf "${WINEPREFIX:?}/drive_c/$folder"
}

# write_floor NAME PAYLOAD: the payload's files as one blob with a list of
# them, and a bare program of ours that writes them from it (bench/write_floor.c),
# run by time_install as the setup NAME: the least any installer of the payload costs.
write_floor() {
  local name=$1 payload=$2
  python3 - "$payload" "$work/$name.blob" "$work/$name.list" <<'PY'
import os, sys
payload, blob, listing = sys.argv[1:]
with open(blob, "wb") as out, open(listing, "w", encoding="utf-8", newline="\n") as names:
    for folder, dirs, files in os.walk(payload):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            data = open(path, "rb").read()
            out.write(data)
            names.write(f"{len(data)} {os.path.relpath(path, payload).replace('/', chr(92))}\n")
PY
  x86_64-w64-mingw32-gcc-win32 -O2 -municode -s bench/write_floor.c -o "$work/write_floor.exe"
  setup_of[$name]="$work/write_floor.exe"
  floor_args[$name]="$(printf 'Z:%s' "$work/$name.blob" | tr / '\\') $(printf 'Z:%s' "$work/$name.list" | tr / '\\')"
}
declare -A floor_args

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
med() { printf '%s\n' $1 | median; }
