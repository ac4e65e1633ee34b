#include "archive/process_objects.h"

namespace qvp::archive {
namespace {

std::unique_ptr<TPak>& ArchiveHolder() {
  static std::unique_ptr<TPak> pak;
  return pak;
}

}  // namespace

TSetupInfoFile& SetupInfoFile() {
  static TSetupInfoFile info;
  return info;
}

TCompLines& CompiledLines() {
  static TCompLines lines;
  return lines;
}

TPak* SetupArchive() { return ArchiveHolder().get(); }

void SetSetupArchive(std::unique_ptr<TPak> pak) { ArchiveHolder() = std::move(pak); }

}  // namespace qvp::archive
