// Fuzz target: any bytes as a setup information record and as a compiled script.
#include <cstddef>
#include <cstdint>

#include "archive/comp_lines.h"
#include "archive/setup_info.h"
#include "base/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvp;
  const auto length = static_cast<std::uint32_t>(size);
  try {
    archive::DecodeSetupInfo(data, length);
  } catch (const FormatError&) {
  }
  try {
    archive::TCompLines lines;
    lines.LoadCompiledLines(data, length);
  } catch (const FormatError&) {
  }
  return 0;
}
