// Fuzz target: any bytes as a game archive (trailer, footer, table, stored
// entries) and as a wave file. Reading must end cleanly: a refusal or a
// FormatError, never a read past the bytes or an allocation the bytes cannot back.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "base/errors.h"
#include "gamearchive/listing.h"
#include "gamearchive/wave.h"
#include "platform/file.h"
#include "platform/system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvp;
  // A name of its own per process: fuzzing in several processes at once shares the folder.
  static const AnsiString path = platform::TempFolder() + platform::RandomName("qvp-fuzz-game-", ".pak");
  {
    auto file = platform::File::Open(path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                     platform::FileCreation::CreateAlways);
    if (!file || file->Write(data, size) != size) return 0;
  }
  std::ostringstream out;
  std::ostringstream err;
  gamearchive::ListGameArchive(path, out, err);
  const Buffer bytes(data, data + size);
  gamearchive::ConvertWave(bytes, "Sounds\\fuzz.wav");
  gamearchive::ConvertWave(bytes, "Sounds\\Effects\\fuzz.wav");
  return 0;
}
