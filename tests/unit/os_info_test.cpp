/*
 * Checks how TOSInfo turns raw version figures into a product, an edition, a service pack text and
 * an install kind. The table tests build a version record with Facts() and a scripted FakeProbe,
 * hand both to TOSInfo and compare its answers, so none of those figures come from the machine
 * running them. The last part goes through the system probe and is chosen at compile time: a
 * Windows build reads the running system, another build writes keys into the host registry and
 * reads them back. Those keys are shared state, so that test deletes them before and after its
 * work.
 */
#include "diagnostics/os_info.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/text.h"
#include "platform/registry.h"

namespace qvp::diagnostics {
namespace {

// Left at its defaults, this answers like a machine with no product type entry, no hotfix and both
// metrics at zero, so a case sets just what it is about.
class FakeProbe : public OSProbe {
 public:
  std::optional<AnsiString> productType;
  bool hotfix = false;
  int mediaCenter = 0;
  int tablet = 0;
  std::optional<AnsiString> ProductOptionsType() override { return productType; }
  bool HotfixQ246009Present() override { return hotfix; }
  // Other indexes give 0, so a lookup with the wrong index shows up as a wrong edition in the XP
  // rows.
  int SystemMetric(int index) override { return index == 87 ? mediaCenter : index == 86 ? tablet : 0; }
};

// The probe is held by value, so each row has answers of its own.
struct Case {
  const char* what;
  platform::OSVersionFacts facts;
  FakeProbe probe;
  const char* product;
  const char* edition;
  const char* servicePack;
  int installKind;
};

// Without extended info the product type and suite stay 0, and the NT4 rows then depend on the
// probe: ServerNT gives Advanced Server 4.0. Pass extended as true in a row whose product type or
// suite matters. The default build, 1234, is the figure the large table checks for.
platform::OSVersionFacts Facts(std::uint32_t id, std::uint32_t major, std::uint32_t minor, const char* sp,
                               bool extended = false, std::uint32_t productType = 0, std::uint32_t suite = 0,
                               std::uint32_t build = 1234) {
  platform::OSVersionFacts f;
  f.PlatformId = id;
  f.Major = major;
  f.Minor = minor;
  f.Build = build;
  f.ServicePack = sp;
  f.HasExtendedInfo = extended;
  f.ProductType = productType;
  f.SuiteMask = suite;
  return f;
}

// A tablet case has to spell out the arguments before it: Probe(std::nullopt, false, 0, 1).
FakeProbe Probe(std::optional<AnsiString> type = std::nullopt, bool hotfix = false, int media = 0,
                int tablet = 0) {
  FakeProbe p;
  p.productType = std::move(type);
  p.hotfix = hotfix;
  p.mediaCenter = media;
  p.tablet = tablet;
  return p;
}

// Several rows pin which rule wins when two apply. Suite 128 | 2 on 5.0 gives Datacenter Server,
// so bit 128 outranks bit 2, and on 5.2 it outranks 1024 as well. On 5.1 the Media Center metric
// outranks suite bit 512, which alone gives Home Edition.
TEST(OSInfo, ProductEditionAndServicePack) {
  // On platform 1 the service pack is a letter code: C or b on 4.0 gives OSR2 and A on 4.10 gives
  // SE, with a blank allowed behind the letter but not in front. On NT4, Service Pack 6 becomes 6a
  // when the probe reports the hotfix.
  Case cases[] = {
      {"95 OSR2", Facts(1, 4, 0, "C"), Probe(), "Windows 95", "", "OSR2", kInstallNotNT},
      {"95 with a blank first", Facts(1, 4, 0, " C"), Probe(), "Windows 95", "", "", kInstallNotNT},
      {"95 lower b", Facts(1, 4, 0, "b"), Probe(), "Windows 95", "", "OSR2", kInstallNotNT},
      {"98 SE", Facts(1, 4, 10, "A "), Probe(), "Windows 98", "", "SE", kInstallNotNT},
      {"Me", Facts(1, 4, 90, "A"), Probe(), "Windows Me", "", "", kInstallNotNT},
      {"9x unknown", Facts(1, 4, 3, ""), Probe(), "Unknown OS", "", "", kInstallNotNT},
      {"NT4 SP6a", Facts(2, 4, 0, "service pack 6", true, 1), Probe(std::nullopt, true), "Windows NT4",
       "Workstation 4.0", "Service Pack 6a", kInstallWorkstation},
      {"NT4 SP6 without the hotfix", Facts(2, 4, 0, "Service Pack 6", true, 1), Probe(), "Windows NT4",
       "Workstation 4.0", "Service Pack 6", kInstallWorkstation},
      {"NT4 server, no extended info", Facts(2, 4, 0, "", false), Probe("ServerNT"), "Windows NT4",
       "Advanced Server 4.0", "", kInstallAdvancedServer},
      {"NT4 LanmanNT", Facts(2, 4, 0, "", false), Probe("lanmannt"), "Windows NT4", "Server 4.0", "",
       kInstallServer},
      {"NT4 WinNT", Facts(2, 4, 0, "", false), Probe("WINNT"), "Windows NT4", "WorkStation 4.0", "",
       kInstallWorkstation},
      {"NT4 key missing", Facts(2, 4, 0, "", false), Probe(), "Windows NT4", "", "", kInstallUndetermined},
      {"NT4 enterprise server", Facts(2, 4, 0, "", true, 3, 2), Probe(), "Windows NT4",
       "Server 4.0, Enterprise Edition", "", kInstallServer},
      {"2000 datacenter", Facts(2, 5, 0, "", true, 2, 128 | 2), Probe(), "Windows 2000", "Datacenter Server",
       "", kInstallDomainController},
      {"2000 advanced", Facts(2, 5, 0, "", true, 3, 2), Probe(), "Windows 2000", "Advanced Server", "",
       kInstallServer},
      {"2000 pro", Facts(2, 5, 0, "Service Pack 4", true, 1), Probe(), "Windows 2000", "Professional",
       "Service Pack 4", kInstallWorkstation},
      {"XP media center", Facts(2, 5, 1, "Service Pack 2", true, 1, 512), Probe(std::nullopt, false, 1),
       "Windows XP", "Media Center Edition", "Service Pack 2", kInstallWorkstation},
      {"XP tablet", Facts(2, 5, 1, "", true, 1), Probe(std::nullopt, false, 0, 1), "Windows XP",
       "Tablet PC Edition", "", kInstallWorkstation},
      {"XP home", Facts(2, 5, 1, "", true, 1, 512), Probe(), "Windows XP", "Home Edition", "",
       kInstallWorkstation},
      {"XP pro", Facts(2, 5, 1, "", true, 1), Probe(), "Windows XP", "Professional", "", kInstallWorkstation},
      {"2003 web", Facts(2, 5, 2, "", true, 3, 1024), Probe(), "Windows Server2003", "Web Edition", "",
       kInstallServer},
      {"2003 datacenter", Facts(2, 5, 2, "", true, 3, 128 | 1024), Probe(), "Windows Server2003",
       "DataCenter Edition", "", kInstallServer},
      {"2003 standard", Facts(2, 5, 2, "", true, 3), Probe(), "Windows Server2003", "Standard Edition", "",
       kInstallServer},
      {"5.3", Facts(2, 5, 3, "", true, 1), Probe(), "Unknown OS", "", "", kInstallWorkstation},
      {"Vista", Facts(2, 6, 0, "", true, 1), Probe(), "Windows Vista", "", "", kInstallWorkstation},
      {"2008", Facts(2, 6, 0, "Service Pack 2", true, 3), Probe(), "Windows Server 2008", "",
       "Service Pack 2", kInstallServer},
      {"7", Facts(2, 6, 1, "Service Pack 1", true, 1), Probe(), "Windows 7", "", "Service Pack 1",
       kInstallWorkstation},
      {"2008 R2 controller", Facts(2, 6, 1, "", true, 2), Probe(), "Windows Server 2008 R2", "", "",
       kInstallDomainController},
      {"8", Facts(2, 6, 2, "", true, 1), Probe(), "Windows 8", "", "", kInstallWorkstation},
      {"2012", Facts(2, 6, 2, "", true, 3), Probe(), "Windows Server 2012", "", "", kInstallServer},
      {"8.1", Facts(2, 6, 3, "", true, 1), Probe(), "Windows 8.1", "", "", kInstallWorkstation},
      {"2012 R2", Facts(2, 6, 3, "", true, 3), Probe(), "Windows Server 2012 R2", "", "", kInstallServer},
      {"6.4", Facts(2, 6, 4, "", true, 1), Probe(), "Unknown OS", "", "", kInstallWorkstation},
      {"odd product type", Facts(2, 6, 0, "", true, 9), Probe(), "Windows Vista", "", "",
       kInstallUndetermined},
      {"other platform", Facts(3, 5, 1, "SP"), Probe(), "Unknown OS", "", "", kInstallNotNT},
  };
  // Not const, because the probe's methods are not const either.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TOSInfo info(c.facts, c.probe);
    EXPECT_STREQ(TOSInfo::ProductName(info.ProductCode()), c.product);
    EXPECT_EQ(info.EditionText(), c.edition);
    EXPECT_EQ(info.ServicePackText(), c.servicePack);
    // The install kind does not need a known product: 5.3 and 6.4 are Unknown OS, yet product type
    // 1 still makes them workstations. Product type 9 leaves a known Vista undetermined.
    EXPECT_EQ(info.InstallKind(), c.installKind);
    EXPECT_EQ(info.BuildNumber(), 1234u);
  }
}

// Windows 10 and 11 share 10.0, and so do four server releases: the build tells them apart.
TEST(OSInfo, TenPointZeroByBuildAndProductType) {
  // The rows stand on both sides of a limit where they can: 21999 is Windows 10 and 22000 is 11;
  // for servers 17134 is 2016 and 17763 is 2019. Build 26100 comes twice, told apart by product
  // type alone, and product type 2 counts as a server.
  const struct {
    std::uint32_t build, productType;
    const char* product;
  } cases[] = {
      {10240, 1, "Windows 10"},          {19045, 1, "Windows 10"},          {21999, 1, "Windows 10"},
      {22000, 1, "Windows 11"},          {26100, 1, "Windows 11"},          {14393, 3, "Windows Server 2016"},
      {17134, 3, "Windows Server 2016"}, {17763, 3, "Windows Server 2019"}, {19042, 2, "Windows Server 2019"},
      {20348, 3, "Windows Server 2022"}, {26100, 3, "Windows Server 2025"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.build);
    FakeProbe probe;
    const TOSInfo info(Facts(2, 10, 0, "", true, c.productType, 0, c.build), probe);
    EXPECT_STREQ(TOSInfo::ProductName(info.ProductCode()), c.product);
  }
  FakeProbe probe;
  // The build counts for 10.0 only: 10.1 and 11.0 are unknown and do not fall back to the nearest
  // known product.
  EXPECT_STREQ(TOSInfo::ProductName(TOSInfo(Facts(2, 10, 1, "", true, 1), probe).ProductCode()),
               "Unknown OS");
  EXPECT_STREQ(TOSInfo::ProductName(TOSInfo(Facts(2, 11, 0, "", true, 1), probe).ProductCode()),
               "Unknown OS");
}

#ifdef _WIN32
// Only Windows (and Wine) have version figures to read: the host backend
// reports fixed ones, so a native run would only check its own constants.
TEST(OSInfo, RunningSystemGivesAProduct) {
  const TOSInfo& info = OSInfo();
  EXPECT_TRUE(info.PlatformIsNT());
  EXPECT_NE(info.ProductCode(), kProductUnknown);
  // The true version, not the one GetVersionEx gives a program that declares no newer system.
  EXPECT_NE(info.ProductCode(), kProductVista);
  // Since Windows 8.1, GetVersionEx answers 6.2 to a program whose manifest names no newer system,
  // which would come out as Windows 8 here. The machine running this test must therefore not be a
  // real Vista or Windows 8.
  EXPECT_NE(info.ProductCode(), kProduct8);
  EXPECT_GT(info.BuildNumber(), 0u);
}

TEST(OSInfo, SystemProbeReadsTheProductType) {
  // Read only: every workstation and server keeps one of these.
  const std::optional<AnsiString> type = SystemOSProbe().ProductOptionsType();
  ASSERT_TRUE(type);
  const AnsiString upper = AsciiUpperCase(*type);
  EXPECT_TRUE(upper == "WINNT" || upper == "LANMANNT" || upper == "SERVERNT") << *type;
}
#else
TEST(OSInfo, SystemProbeReadsTheRegistry) {
  const AnsiString options = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
  const AnsiString hotfix = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";
  constexpr platform::RegRoot machine = platform::RegRoot::LocalMachine;
  // A run stopped by a failed ASSERT never reaches the clean-up at the end, so leftovers are
  // removed here as well.
  platform::DeleteRegistryKey(machine, options);  // the host registry has no system keys of its own
  platform::DeleteRegistryKey(machine, hotfix);
  OSProbe& probe = SystemOSProbe();
  // A missing key gives nullopt, while a value that is present but not text gives an empty string
  // further down, so a caller can tell the two apart.
  EXPECT_EQ(probe.ProductOptionsType(), std::nullopt);
  EXPECT_FALSE(probe.HotfixQ246009Present());

  {
    // The inner block ends the handle's life before the key is deleted below.
    auto key = platform::RegistryKey::Open(machine, options, platform::KeyAccess::Create);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteString("ProductType", "LanmanNT"));
    // The probe was fetched before this key existed and still sees both values written here, so it
    // has to read the registry again on each call.
    EXPECT_EQ(probe.ProductOptionsType(), AnsiString("LanmanNT"));
    ASSERT_TRUE(key->WriteInteger("ProductType", 1));
    EXPECT_EQ(probe.ProductOptionsType(), AnsiString()) << "a number names no product type";
  }
  // The key alone stands for the hotfix; no value is written into it.
  ASSERT_TRUE(platform::RegistryKey::Open(machine, hotfix, platform::KeyAccess::Create));
  EXPECT_TRUE(probe.HotfixQ246009Present());

  platform::DeleteRegistryKey(machine, options);
  platform::DeleteRegistryKey(machine, hotfix);
}
#endif

}  // namespace
}  // namespace qvp::diagnostics
