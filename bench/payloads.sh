# The payloads the benchmarks build, sourced from the repository's root.
# real_payload DIR PACKAGE...: the files of Debian packages (fetched once into
# out/bench-cache) under DIR, one folder per package; links are not files a
# setup carries. The generated mixed payload is bench/mixed_payload.py.
cache="$(pwd)/out/bench-cache"
mkdir -p "$cache"
real_payload() {
  local dir=$1; shift
  local p
  (cd "$cache" && for p in "$@"; do ls "${p}"_*.deb >/dev/null 2>&1 || apt-get download "$p" >/dev/null 2>&1; done)
  for p in "$@"; do mkdir -p "$dir/$p" && dpkg-deb -x "$cache/${p}"_*.deb "$dir/$p"; done
  find "$dir" -type l -delete
}
# The packages of bench/real_payload_bench.sh.
debian_packages=(libllvm15 python3.11-doc libicu72 fonts-dejavu-core fonts-liberation2 cmake-data)
