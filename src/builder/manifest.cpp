#include "builder/manifest.h"

#include <algorithm>
#include <string_view>

namespace qvp::builder {

bool RequestNoElevation(Buffer& image) {
  constexpr std::string_view kAdmin = "level=\"requireAdministrator\"";
  constexpr std::string_view kInvoker = "level=\"asInvoker\"";
  const auto at = std::search(image.begin(), image.end(), kAdmin.begin(), kAdmin.end());
  if (at == image.end()) return false;
  // Exactly one: another would be text that happens to read so, not the manifest's.
  if (std::search(at + 1, image.end(), kAdmin.begin(), kAdmin.end()) != image.end()) return false;
  std::fill(std::copy(kInvoker.begin(), kInvoker.end(), at), at + static_cast<std::ptrdiff_t>(kAdmin.size()),
            static_cast<std::uint8_t>(' '));
  return true;
}

}  // namespace qvp::builder
