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

  platform::OSVersionFacts facts_;
  OSProbe& probe_;
};

// The running system, its version figures taken on first use.
const TOSInfo& OSInfo();

}  // namespace qvp::diagnostics
