// Fuzz target: any bytes as a setup information record, a compiled script and product information.
#include <cstddef>
#include <cstdint>

#include "archive/comp_lines.h"
#include "archive/product_info.h"
#include "archive/setup_info.h"
#include "base/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvp;
  try {
    Decoded(archive::DecodeSetupInfo, data, size, "Record");
  } catch (const FormatError&) {
  }
  try {
    Decoded(archive::DecodeCompiledLines, data, size, "Record");
  } catch (const FormatError&) {
  }
  try {
    Decoded(archive::DecodeProductInfo, data, size, "Record");
  } catch (const FormatError&) {
  }
  return 0;
}
