#pragma once
// The system's version figures, as the basic and extended version queries give them.
#include <cstdint>

#include "base/types.h"

namespace qvp::platform {

struct OSVersionFacts {
  std::uint32_t PlatformId = 0;  // 1 Windows 95 family, 2 NT family
  std::uint32_t Major = 0;
  std::uint32_t Minor = 0;
  std::uint32_t Build = 0;
  AnsiString ServicePack;  // the service-pack text
  bool HasExtendedInfo = false;
  std::uint32_t ServicePackMajor = 0;
  std::uint32_t ServicePackMinor = 0;
  std::uint32_t SuiteMask = 0;
  std::uint32_t ProductType = 0;  // 1 workstation, 2 domain controller, 3 server
};

OSVersionFacts QueryOSVersion();
// A system metric, read afresh (86 tablet PC, 87 media center).
int SystemMetric(int index);

}  // namespace qvp::platform
