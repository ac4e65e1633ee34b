// Fuzz target: any bytes as a setup file. Opening, verifying and extracting
// must end cleanly: an empty table, a failed entry or a FormatError.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/pak.h"
#include "base/errors.h"
#include "platform/file.h"
#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvp;
  // The archive tells nobody: its channel is the silent one unless one is set.
  // A name of its own per process: fuzzing in several processes at once shares the folder.
  static const AnsiString path = platform::TempFolder() + platform::RandomName("qvp-fuzz-pak-", ".bin");
  {
    auto file = platform::File::Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                     platform::FileCreation::CreateAlways);
    if (!file || file->Write(data, size) != size) return 0;
  }
  archive::TPak pak(path);
  pak.OpenDataFiles();  // none are there: every block in one is refused
  for (int i = 0; i < pak.FileCount(); ++i) {
    try {
      pak.VerifyEntry(i);
      pak.ExtractEntry(i);
      pak.ReadContent(i);
      pak.StreamEntry(i, [](const std::uint8_t*, std::size_t) { return true; });
    } catch (const FormatError&) {
    }
  }
  // Each group again in table order with decoders ahead of the walk, as an
  // installation reads it: the same checks on their threads.
  if (pak.UsesBlocks()) {
    std::vector<bool> seen(0x10000, false);
    for (const archive::TPakFile& entry : pak.Entries()) {
      if (seen[entry.Group]) continue;
      seen[entry.Group] = true;
      try {
        archive::DecodingAhead ahead(pak, entry.Group, 2);
        pak.ForEachInGroup(entry.Group, [&](int i) {
          pak.StreamEntry(i, [](const std::uint8_t*, std::size_t) { return true; });
        });
      } catch (const FormatError&) {
      }
    }
  }
  std::uint32_t got = 0;
  try {
    pak.ExtractByName("SetupInfo", 0, got);
  } catch (const FormatError&) {
  }
  return 0;
}
