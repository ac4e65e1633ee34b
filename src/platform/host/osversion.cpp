// The host stands for a Windows 7 SP1 workstation.
#include "platform/osversion.h"

namespace qvp::platform {

OSVersionFacts QueryOSVersion() {
  OSVersionFacts facts;
  facts.PlatformId = 2;
  facts.Major = 6;
  facts.Minor = 1;
  facts.Build = 7601;
  facts.ServicePack = "Service Pack 1";
  facts.HasExtendedInfo = true;
  facts.ServicePackMajor = 1;
  facts.ProductType = 1;
  facts.SuiteMask = 0x100;
  return facts;
}

int SystemMetric(int) { return 0; }

}  // namespace qvp::platform
