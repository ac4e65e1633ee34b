#pragma once
// What the error report says about the operating system: product, edition
// and service pack, worked out from the version figures taken once at start,
// a registry value for old NT systems, two system metrics and a hotfix key.
#include <cstdint>
#include <optional>

#include "base/types.h"
#include "platform/osversion.h"

namespace qvp::diagnostics {

// What TOSInfo reads afresh at every call.
class OSProbe {
 public:
  virtual ~OSProbe() = default;
  // "ProductType" of HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions;
  // nothing when the key cannot be opened.
  virtual std::optional<AnsiString> ProductOptionsType() = 0;
  // Whether HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Hotfix\Q246009 exists.
  virtual bool HotfixQ246009Present() = 0;
  virtual int SystemMetric(int index) = 0;
};

// The probe of the running system.
OSProbe& SystemOSProbe();

enum : int {
  kProductUnknown = 0,
  kProductWin95,
  kProductWin98,
  kProductWinMe,
  kProductNT4,
  kProduct2000,
  kProductXP,
  kProductServer2003,
  kProductVista,
  // The NT 6 and 10 systems, told apart by minor version, build and product type.
  kProductServer2008,
  kProduct7,
  kProductServer2008R2,
  kProduct8,
  kProductServer2012,
  kProduct81,
  kProductServer2012R2,
  kProduct10,
  kProduct11,
  kProductServer2016,
  kProductServer2019,
  kProductServer2022,
  kProductServer2025,
  kProductLast = kProductServer2025,
};

enum : int {
  kInstallNotNT = 0,
  kInstallUndetermined,
  kInstallWorkstation,
  kInstallServer,
  kInstallDomainController,
  kInstallAdvancedServer,
};

class TOSInfo {
 public:
  TOSInfo(const platform::OSVersionFacts& facts, OSProbe& probe) : facts_(facts), probe_(probe) {}

  bool PlatformIsNT() const { return facts_.PlatformId == 2; }
  bool PlatformIs9x() const { return facts_.PlatformId == 1; }
  int ProductCode() const;
  static const char* ProductName(int code);
  int InstallKind() const;
  bool ServerInstall() const;
  bool SuiteHas(std::uint32_t bits) const { return (facts_.SuiteMask & bits) != 0; }
  bool MediaCenterSystem() const { return probe_.SystemMetric(87) != 0; }
  bool TabletSystem() const { return probe_.SystemMetric(86) != 0; }
  AnsiString EditionText() const;
  AnsiString ServicePackText() const;
  std::uint32_t BuildNumber() const { return facts_.Build; }
  std::uint32_t ServicePackMajor() const { return facts_.ServicePackMajor; }
  std::uint32_t ServicePackMinor() const { return facts_.ServicePackMinor; }

 private:
  int RegistryInstallKind() const;
  // Product type 2 or 3 as the extended version figures give it.
  bool ServerProduct() const {
    return facts_.HasExtendedInfo && (facts_.ProductType == 2 || facts_.ProductType == 3);
  }

  platform::OSVersionFacts facts_;
  OSProbe& probe_;
};

// The running system, its version figures taken on first use.
const TOSInfo& OSInfo();

}  // namespace qvp::diagnostics
