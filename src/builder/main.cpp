// qvpbuild: the setup builder. For now it lists the archive of a setup file.
#include <cstdio>
#include <cstring>
#include <exception>

#include "archive/pak.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: qvpbuild --list SETUPFILE\n");
  return 2;
}

int List(const char* path) {
  qvp::archive::TPak pak(path, false, false);
  if (!pak.IsArchive()) {
    std::fprintf(stderr, "qvpbuild: %s holds no setup archive%s\n", path,
                 pak.TableDamaged() ? " (its table is damaged)" : "");
    return 1;
  }
  std::printf("%-6s %-6s %10s %10s %-8s %s\n", "index", "group", "size", "stored", "crc", "name");
  for (int i = 0; i < pak.FileCount(); ++i) {
    const qvp::archive::TPakFile& e = *pak.Entry(i);
    std::printf("%-6d %-6u %10u %10u %08x %s\n", i, e.Group, e.OrigSize, e.StoredLength(), e.CRC,
                e.Name.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--list") != 0) return Usage();
  try {
    return List(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvpbuild: %s\n", e.what());
    return 2;
  }
}
