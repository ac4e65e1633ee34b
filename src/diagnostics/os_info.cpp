/*
 * Turns version figures into the product, edition and service pack texts of the error report.
 * OSInfo builds one shared object from figures queried once, and that object goes back to a probe
 * for whatever must be read from the registry or the system metrics. ProductCode is the base step:
 * EditionText and ServicePackText both branch on its result. InstallKind decides between
 * workstation and server, from the extended figures when they exist and otherwise from the
 * registry. Whatever is not recognised ends as an unknown code, an undetermined kind or an empty
 * text, not as an error.
 */
#include "diagnostics/os_info.h"

#include <iterator>
#include <string>

#include "base/text.h"
#include "platform/registry.h"

namespace qvp::diagnostics {
namespace {

// These are single bits of one mask, so several can be set together: a mask of 130 holds both 128
// and 2. EditionText therefore has to test them in a fixed order.
constexpr std::uint32_t kSuiteEnterprise = 2;
constexpr std::uint32_t kSuiteDatacenter = 128;
constexpr std::uint32_t kSuitePersonal = 512;
constexpr std::uint32_t kSuiteBlade = 1024;  // web edition

class RealOSProbe : public OSProbe {
 public:
  std::optional<AnsiString> ProductOptionsType() override {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::LocalMachine,
                                                 "SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                                                 platform::KeyAccess::Read);
    // A key that cannot be opened gives nothing, an unreadable value an empty string;
    // RegistryInstallKind turns both into kInstallUndetermined.
    if (!key) return std::nullopt;
    try {
      return key->ReadString("ProductType");
    } catch (const platform::RegistryError&) {
      return AnsiString();  // a value of another type names no product type
    }
  }
  bool HotfixQ246009Present() override {
    return platform::RegistryKeyExists(platform::RegRoot::LocalMachine,
                                       "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009");
  }
  int SystemMetric(int index) override { return platform::SystemMetric(index); }
};

}  // namespace

OSProbe& SystemOSProbe() {
  // Built on the first call and kept until the program ends, because TOSInfo holds only a
  // reference to its probe.
  static RealOSProbe probe;
  return probe;
}

const TOSInfo& OSInfo() {
  // The figures are fixed here for the whole run, while the probe is still asked at each call that
  // needs it.
  static const TOSInfo info(platform::QueryOSVersion(), SystemOSProbe());
  return info;
}

// The platform is tested first because the version numbers overlap: 4.0 is Windows 95 on the 9x
// platform and NT4 on the NT one.
int TOSInfo::ProductCode() const {
  if (PlatformIs9x()) {
    if (facts_.Major != 4) return kProductUnknown;
    switch (facts_.Minor) {
      case 0:
        return kProductWin95;
      case 10:
        return kProductWin98;
      case 90:
        return kProductWinMe;
      default:
        return kProductUnknown;
    }
  }
  if (PlatformIsNT()) {
    switch (facts_.Major) {
      case 4:
        return facts_.Minor == 0 ? kProductNT4 : kProductUnknown;
      case 5:
        return facts_.Minor == 0   ? kProduct2000
               : facts_.Minor == 1 ? kProductXP
               : facts_.Minor == 2 ? kProductServer2003
                                   : kProductUnknown;
      case 6:
        switch (facts_.Minor) {
          case 0:
            // ServerProduct is false without extended figures, so such a system gets the client
            // name from here on.
            return ServerProduct() ? kProductServer2008 : kProductVista;
          case 1:
            return ServerProduct() ? kProductServer2008R2 : kProduct7;
          case 2:
            return ServerProduct() ? kProductServer2012 : kProduct8;
          case 3:
            return ServerProduct() ? kProductServer2012R2 : kProduct81;
          default:
            return kProductUnknown;
        }
      case 10:
        if (facts_.Minor != 0) return kProductUnknown;
        // Version 10.0 is split by build alone: a client of build 19045 is Windows 10, one of
        // 22631 Windows 11. The server limits below are tested from the highest down, so server
        // build 25398 misses 26100 and stops at 20348, Server 2022.
        if (!ServerProduct()) return facts_.Build >= 22000 ? kProduct11 : kProduct10;
        // The long-term server releases by their first build; the releases
        // between them are named after the one they follow.
        return facts_.Build >= 26100   ? kProductServer2025
               : facts_.Build >= 20348 ? kProductServer2022
               : facts_.Build >= 17763 ? kProductServer2019
                                       : kProductServer2016;
      default:
        return kProductUnknown;
    }
  }
  return kProductUnknown;
}

const char* TOSInfo::ProductName(int code) {
  // Indexed by product code, so the order must follow the enum in the header. The assertion below
  // checks only the number of names, not their order.
  static const char* const kNames[] = {
      "Unknown OS",          "Windows 95",          "Windows 98",          "Windows Me",
      "Windows NT4",         "Windows 2000",        "Windows XP",          "Windows Server2003",
      "Windows Vista",       "Windows Server 2008", "Windows 7",           "Windows Server 2008 R2",
      "Windows 8",           "Windows Server 2012", "Windows 8.1",         "Windows Server 2012 R2",
      "Windows 10",          "Windows 11",          "Windows Server 2016", "Windows Server 2019",
      "Windows Server 2022", "Windows Server 2025"};
  static_assert(std::size(kNames) == kProductLast + 1);
  return code >= 0 && code <= kProductLast ? kNames[code] : kNames[0];
}

int TOSInfo::RegistryInstallKind() const {
  const std::optional<AnsiString> type = probe_.ProductOptionsType();
  if (!type) return kInstallUndetermined;
  const AnsiString upper = AsciiUpperCase(*type);
  if (upper == "WINNT") return kInstallWorkstation;
  if (upper == "LANMANNT") return kInstallServer;
  if (upper == "SERVERNT") return kInstallAdvancedServer;
  return kInstallUndetermined;
}

// The registry is asked only when the extended figures are missing; an extended product type
// outside 1 to 3 stays undetermined and does not fall back to it.
int TOSInfo::InstallKind() const {
  if (!PlatformIsNT()) return kInstallNotNT;
  if (!facts_.HasExtendedInfo) return RegistryInstallKind();
  switch (facts_.ProductType) {
    case 1:
      return kInstallWorkstation;
    case 2:
      return kInstallDomainController;
    case 3:
      return kInstallServer;
    default:
      return kInstallUndetermined;
  }
}

// An undetermined kind counts as no server, so EditionText treats it as a client.
bool TOSInfo::ServerInstall() const {
  const int kind = InstallKind();
  return kind == kInstallServer || kind == kInstallDomainController || kind == kInstallAdvancedServer;
}

AnsiString TOSInfo::EditionText() const {
  if (!PlatformIsNT()) return {};
  const int product = ProductCode();
  // Without extended figures the text is the registry's kind plus the bare version, "WorkStation
  // 4.0" for instance; the suite bits are not consulted.
  if (!facts_.HasExtendedInfo) {
    AnsiString text;
    switch (RegistryInstallKind()) {
      case kInstallWorkstation:
        text = "WorkStation";
        break;
      case kInstallServer:
        text = "Server";
        break;
      case kInstallAdvancedServer:
        text = "Advanced Server";
        break;
      default:
        return {};
    }
    return text + " " + std::to_string(facts_.Major) + "." + std::to_string(facts_.Minor);
  }
  if (ServerInstall()) {
    switch (product) {
      case kProductNT4:
        return SuiteHas(kSuiteEnterprise) ? "Server 4.0, Enterprise Edition" : "Server 4.0";
      // The first match wins, so Datacenter is tested before Enterprise: a mask of 130 gives
      // "Datacenter Server", not "Advanced Server".
      case kProduct2000:
        return SuiteHas(kSuiteDatacenter)   ? "Datacenter Server"
               : SuiteHas(kSuiteEnterprise) ? "Advanced Server"
                                            : "Standard Edition";
      case kProductServer2003:
        return SuiteHas(kSuiteDatacenter)   ? "DataCenter Edition"
               : SuiteHas(kSuiteEnterprise) ? "Enterprise Edition"
               : SuiteHas(kSuiteBlade)      ? "Web Edition"
                                            : "Standard Edition";
      default:
        return {};
    }
  }
  switch (product) {
    case kProductNT4:
      return "Workstation 4.0";
    case kProduct2000:
      return "Professional";
    case kProductXP:
      // The two metrics come before the suite bit, so a media center or tablet system is named as
      // such even when the Personal bit is set.
      return MediaCenterSystem()        ? "Media Center Edition"
             : TabletSystem()           ? "Tablet PC Edition"
             : SuiteHas(kSuitePersonal) ? "Home Edition"
                                        : "Professional";
    default:
      return {};
  }
}

AnsiString TOSInfo::ServicePackText() const {
  const AnsiString& text = facts_.ServicePack;
  if (PlatformIs9x()) {
    // The first character is read below, so an empty text has to leave here.
    if (text.empty()) return {};
    const char first = static_cast<char>(AsciiUpperCase(text.substr(0, 1))[0]);
    const int product = ProductCode();
    if (product == kProductWin95 && (first == 'B' || first == 'C')) return "OSR2";
    if (product == kProductWin98 && first == 'A') return "SE";
    return {};
  }
  if (PlatformIsNT()) {
    // The hotfix key is looked up only once the product and the whole service pack text match;
    // other NT systems get their text back unchanged.
    if (ProductCode() == kProductNT4 && AsciiUpperCase(text) == "SERVICE PACK 6" &&
        probe_.HotfixQ246009Present())
      return "Service Pack 6a";
    return text;
  }
  return {};
}

}  // namespace qvp::diagnostics
