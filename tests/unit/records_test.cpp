/*
 * Pins the stored bytes of the setup and product records, and the reading and ordering of version
 * texts. A record goes through Encoded into a buffer and back through Decoded, and the tests
 * compare fields, sizes and single bytes at known places. Both formats grow at their end, so the
 * decoders are also given longer and cut buffers. A record cut short must end in a FormatError,
 * while a product record that lacks a later field, or carries an unknown one, must still read.
 */
#include <gtest/gtest.h>

#include "archive/pak.h"
#include "archive/product_info.h"
#include "archive/record_string.h"
#include "archive/setup_info.h"
#include "base/errors.h"
#include "support/scratch.h"

namespace qvp::archive {
namespace {

// Builds a fresh record on each call, so a test may change its copy and still compare with an
// untouched one. PerUser and AllUsersShortcuts stay unset, which keeps their optional bytes off
// the end. The record then closes with UninstallMode 1 and MakeUninstaller 0, two different
// values, so swapping them would show.
TSetupInfo SampleInfo() {
  TSetupInfo info;
  info.SetupName = "Sample Product 2.0";
  info.SetupShortName = "Sample";
  info.SetupExeName = "SampleSetup.exe";
  info.UninstallExeName = "Sample_Uninstall.exe";
  info.UninstallPrefix = "Sample_";
  info.InstallDir = "$PROGRAMFILES\\Sample \xE9t\xE9";
  info.Changelog = "changes.txt";
  info.InstallDirRegKey[0] = {1, "Software\\Sample", "Path"};
  // Slots 1 to 3 stay unset in between, so a slot must come back at its own index. The 300
  // characters are more than a length of one byte could count.
  info.InstallDirRegKey[4] = {4, AnsiString(300, 'k'), "Dir"};
  info.PagesName = "classic";
  info.UninstallPagesName = "classic-uninstall";
  info.UninstallMode = 1;
  info.MakeUninstaller = 0;  // a valid pair: an uninstaller never writes another one
  return info;
}

// A record with nothing filled in has a fixed size, so a new field stored without a condition
// would show here as another number.
TEST(SetupInfo, EmptyRecordIs45Bytes) {
  const Buffer stored = Encoded(EncodeSetupInfo, TSetupInfo{});
  EXPECT_EQ(stored.size(), 45u);
  EXPECT_EQ(Decoded(DecodeSetupInfo, stored.data(), static_cast<std::uint32_t>(stored.size()), "Record"),
            TSetupInfo{});
}

// A setup for one user says so in one more byte; every other record keeps its bytes.
TEST(SetupInfo, ForOneUserAddsAByteAndReadsBack) {
  TSetupInfo info = SampleInfo();
  // Encoded before PerUser is set on the same object; it is the reference for both longer records
  // below.
  const Buffer machine = Encoded(EncodeSetupInfo, info);
  info.PerUser = 1;
  const Buffer user = Encoded(EncodeSetupInfo, info);
  ASSERT_EQ(user.size(), machine.size() + 1);
  EXPECT_TRUE(std::equal(machine.begin(), machine.end(), user.begin()));
  EXPECT_EQ(Decoded(DecodeSetupInfo, user.data(), static_cast<std::uint32_t>(user.size()), "Record"), info);
  EXPECT_EQ(RegistrationRoot(info), platform::RegRoot::CurrentUser);
  EXPECT_EQ(RegistrationRoot(SampleInfo()), platform::RegRoot::LocalMachine);

  // Shortcuts for all users come after it, which is then stored even as 0.
  TSetupInfo shared = SampleInfo();
  shared.AllUsersShortcuts = 1;
  const Buffer both = Encoded(EncodeSetupInfo, shared);
  ASSERT_EQ(both.size(), machine.size() + 2);
  // The first byte past the machine record is PerUser. It has to be there as 0, or the decoder
  // would take the AllUsersShortcuts byte for it.
  EXPECT_EQ(both[machine.size()], 0);
  EXPECT_EQ(Decoded(DecodeSetupInfo, both.data(), static_cast<std::uint32_t>(both.size()), "Record"), shared);
}

TEST(SetupInfo, WrittenFileReadsBackFieldForField) {
  test::ScratchFile file("setupinfo");
  TSetupInfoFile writer;
  writer.Info = SampleInfo();
  ASSERT_TRUE(writer.WriteSetupInfo(file.Path()));
  std::uint32_t size = 0;
  auto stored = LoadWholeFile(file.Path(), size);
  ASSERT_TRUE(stored);
  TSetupInfoFile reader;
  reader.ReadSetupInfo(stored->data(), size);
  EXPECT_EQ(reader.Info, SampleInfo());
  EXPECT_EQ(reader.Info.InstallDirRegKey[4].Path.size(), 300u);
  EXPECT_EQ(stored->back(), 0);       // MakeUninstaller
  EXPECT_EQ((*stored)[size - 2], 1);  // UninstallMode
}

// Works because the sample has no optional bytes: its last byte is a required field. A record for
// one user, cut by one byte, would be a complete machine record and decode without an error.
TEST(SetupInfo, EveryTruncationIsAFormatError) {
  const Buffer stored = Encoded(EncodeSetupInfo, SampleInfo());
  for (std::uint32_t cut = 0; cut < stored.size(); ++cut)
    EXPECT_THROW(Decoded(DecodeSetupInfo, stored.data(), cut, "Record"), FormatError) << "cut at " << cut;
}

// The longest text a 16-bit length can hold is 65535 bytes. One more would wrap the length to 0,
// so the encoder has to throw instead of storing it.
TEST(SetupInfo, TextBeyondSixteenBitsIsRefused) {
  TSetupInfo info;
  info.InstallDir = AnsiString(65535, 'x');
  EXPECT_NO_THROW(Encoded(EncodeSetupInfo, info));
  info.InstallDir = AnsiString(65536, 'x');
  EXPECT_THROW(Encoded(EncodeSetupInfo, info), FormatError);
}

TEST(ProductInfo, RoundTripNewerFieldsAndCutBlocks) {
  TProductInfo info;
  info.Version = "2.1.0";
  info.Publisher = "Sample Games";
  info.Url = "https://example.invalid/sample";
  info.MinimumWindows = "10.0.17763";
  const Buffer block = Encoded(EncodeProductInfo, info);
  const TProductInfo back = Decoded(DecodeProductInfo, block, "Record");
  EXPECT_EQ(back.Version, info.Version);
  EXPECT_EQ(back.Publisher, info.Publisher);
  EXPECT_EQ(back.Url, info.Url);
  EXPECT_EQ(back.MinimumWindows, info.MinimumWindows);

  // An earlier builder's record, without the minimum version: any Windows.
  Buffer earlier;
  // Written by hand to get a count of 3: a 16-bit number of fields, then the texts in order.
  ByteWriter writer(earlier);
  writer.U16(3);
  for (const char* text : {"1.0", "Old Games", "https://example.invalid/old"})
    AppendRecordString(writer, text);
  const TProductInfo old = Decoded(DecodeProductInfo, earlier, "Record");
  EXPECT_EQ(old.Publisher, "Old Games");
  EXPECT_EQ(old.MinimumWindows, "");

  // The fields of updates come after, only when set: a product's own setup keeps its bytes.
  EXPECT_EQ(block[0], 4);
  TProductInfo patch = info;
  patch.PatchFor = "FDRPG";
  patch.OldFiles = "keep";
  const Buffer patchBlock = Encoded(EncodeProductInfo, patch);
  // Four fields and the three for updates. Downgrades is empty here but still takes its place,
  // since a field is known by its position alone.
  EXPECT_EQ(patchBlock[0], 7);
  const TProductInfo patchBack = Decoded(DecodeProductInfo, patchBlock, "Record");
  EXPECT_EQ(patchBack.PatchFor, "FDRPG");
  EXPECT_EQ(patchBack.Downgrades, "");
  EXPECT_TRUE(patchBack.KeepsOldFiles());

  // A newer builder's extra field is skipped, not misread.
  Buffer newer = patchBlock;
  // Raises the count from 7 to 8 and appends the eighth field: length 3 in two bytes, low byte
  // first, then its text.
  newer[0] = 8;
  newer.insert(newer.end(), {3, 0, 'n', 'e', 'w'});
  EXPECT_EQ(Decoded(DecodeProductInfo, newer, "Record").OldFiles, "keep");

  // Even a cut exactly between two fields is refused, because the count still promises four. That
  // is what tells a damaged block from the earlier record above, whose count says 3.
  for (std::size_t cut = 0; cut < block.size(); ++cut)
    EXPECT_THROW(Decoded(DecodeProductInfo,
                         Buffer(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut)), "Record"),
                 FormatError)
        << cut;
}

// Two or three numeric parts are accepted, and a build left out reads as 0. Nine digits are the
// most a part may have, so 999999999 passes and 1000000000 does not. Signs, blanks and empty parts
// give no version instead of a partly read one.
TEST(ProductInfo, WindowsVersionsReadAsTheSystemGivesThem) {
  const struct {
    const char* text;
    std::optional<WindowsVersion> version;
  } cases[] = {
      {"6.1", WindowsVersion{6, 1, 0}},
      {"10.0", WindowsVersion{10, 0, 0}},
      {"10.0.22000", WindowsVersion{10, 0, 22000}},
      {"999999999.0", WindowsVersion{999999999, 0, 0}},
      {"", std::nullopt},
      {"10", std::nullopt},
      {"10.", std::nullopt},
      {".1", std::nullopt},
      {"10..0", std::nullopt},
      {"10.0.1.2", std::nullopt},
      {"ten", std::nullopt},
      {"10.0 ", std::nullopt},
      {"-6.1", std::nullopt},
      {"1000000000.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWindowsVersion(c.text), c.version) << c.text;
  // Compared as numbers: as text, "6.1" would come after "10.0".
  EXPECT_LT(*ParseWindowsVersion("6.1"), *ParseWindowsVersion("10.0"));
  EXPECT_LT(*ParseWindowsVersion("10.0.19045"), *ParseWindowsVersion("10.0.22000"));
}

// Numeric parts compare by value, so 1.9 comes before 1.10, and a suffix such as "-beta" puts a
// version before the plain one. The twenty-digit pair is beyond 64 bits, so an order that went
// through an integer type would overflow. Each pair is compared both ways, to catch a result that
// ignores the order of its arguments.
TEST(ProductInfo, VersionsOrderPartByPart) {
  const struct {
    const char *older, *newer;
  } ordered[] = {
      {"1.9", "1.10"},     {"1.0", "1.0.1"},
      {"1.2-beta", "1.2"}, {"1.2-alpha", "1.2-beta"},
      {"0.9.9", "1"},      {"2", "10"},
      {"1.2.3", "1.2.4"},  {"99999999999999999998", "99999999999999999999"},
      {"1.0a", "1.1"},     {"", "0.1"},
  };
  for (const auto& c : ordered) {
    EXPECT_LT(CompareVersions(c.older, c.newer), 0) << c.older << " before " << c.newer;
    EXPECT_GT(CompareVersions(c.newer, c.older), 0) << c.newer << " after " << c.older;
  }
  // Trailing zero parts, leading zeros and letter case make no difference: 2.0 equals 2, and 1.02
  // equals 1.2.
  for (const auto& [a, b] :
       {std::pair{"2.0", "2"}, {"1.02", "1.2"}, {"1.0.0", "1"}, {"1.2-Beta", "1.2-beta"}})
    EXPECT_EQ(CompareVersions(a, b), 0) << a << " and " << b;
}

}  // namespace
}  // namespace qvp::archive
