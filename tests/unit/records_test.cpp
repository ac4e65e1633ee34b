/*
 * Checks how archive records are read and written: raw and typed reads from a block of bytes
 * first, then the setup and product records, which are encoded and decoded again. SampleInfo
 * supplies the filled-in setup record, so a change to its last two fields or to its long key path
 * also changes what the tests built on it prove. The truncation loops decode every shorter prefix
 * of a good record and expect FormatError for each.
 */
#include <gtest/gtest.h>

#include "archive/buffer_manager.h"
#include "archive/pak.h"
#include "archive/product_info.h"
#include "archive/setup_info.h"
#include "base/errors.h"
#include "support/scratch.h"

namespace qvp::archive {
namespace {

TEST(BufferManager, RawReadsStopAtTheEndOfTheBlock) {
  const std::uint8_t block[] = {1, 2, 3};
  TBufferManager reader(block, sizeof block);
  std::uint32_t got = 0;
  auto two = reader.Read(2, got);
  ASSERT_TRUE(two);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(*two, (Buffer{1, 2}));
  std::uint8_t dest[4] = {9, 9, 9, 9};
  // Asking for four bytes with one left copies that one and leaves the rest of dest alone, which
  // is why dest[1] still holds its 9.
  reader.ReadInto(4, dest);  // only one byte remains
  EXPECT_EQ(dest[0], 3);
  EXPECT_EQ(dest[1], 9);
  reader.ReadInto(1, dest);  // at the end: untouched
  EXPECT_EQ(dest[0], 3);
  EXPECT_FALSE(reader.Read(1, got));
  EXPECT_EQ(got, 0u);
}

TEST(BufferManager, TypedReadsAreLittleEndianAndFailCleanlyAtTheEnd) {
  // In reading order: 34 12 is 0x1234, FE FF FF FF is -2, 2 0 is the length before "hi", and 5 0
  // announces five bytes with just 'a' behind them.
  const std::uint8_t block[] = {0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 2, 0, 'h', 'i', 5, 0, 'a'};
  TBufferManager reader(block, sizeof block);
  EXPECT_EQ(reader.BufReadWord(), 0x1234);
  EXPECT_EQ(reader.BufReadInt32(), -2);
  EXPECT_EQ(reader.BufReadString(), "hi");
  EXPECT_THROW(reader.BufReadString(), FormatError);  // announces 5 bytes, holds 1
  // With a null block of size 0, the size has to be checked before the pointer is read.
  TBufferManager empty(nullptr, 0);
  EXPECT_THROW(empty.BufReadWord(), FormatError);
  EXPECT_THROW(empty.BufReadInt32(), FormatError);
}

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
  // 300 characters do not fit a one-byte length, and slots 1 to 3 stay at their defaults, so gaps
  // between used slots have to survive the round trip too.
  info.InstallDirRegKey[4] = {4, AnsiString(300, 'k'), "Dir"};
  info.PagesName = "classic";
  info.UninstallPagesName = "classic-uninstall";
  info.UninstallMode = 1;
  info.MakeUninstaller = 0;  // a valid pair: an uninstaller never writes another one
  return info;
}

TEST(SetupInfo, EmptyRecordIs45Bytes) {
  const Buffer stored = EncodeSetupInfo(TSetupInfo{});
  EXPECT_EQ(stored.size(), 45u);
  EXPECT_EQ(DecodeSetupInfo(stored.data(), static_cast<std::uint32_t>(stored.size())), TSetupInfo{});
}

// A setup for one user says so in one more byte; every other record keeps its bytes.
TEST(SetupInfo, ForOneUserAddsAByteAndReadsBack) {
  TSetupInfo info = SampleInfo();
  const Buffer machine = EncodeSetupInfo(info);
  info.PerUser = 1;
  const Buffer user = EncodeSetupInfo(info);
  ASSERT_EQ(user.size(), machine.size() + 1);
  // The shorter record is a prefix of the longer one, so the extra byte comes last and the offsets
  // of the earlier fields do not move.
  EXPECT_TRUE(std::equal(machine.begin(), machine.end(), user.begin()));
  EXPECT_EQ(DecodeSetupInfo(user.data(), static_cast<std::uint32_t>(user.size())), info);
  EXPECT_EQ(RegistrationRoot(info), platform::RegRoot::CurrentUser);
  EXPECT_EQ(RegistrationRoot(SampleInfo()), platform::RegRoot::LocalMachine);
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
  // Counting from the end works here because PerUser is unset; its byte would follow these two.
  EXPECT_EQ(stored->back(), 0);       // MakeUninstaller
  EXPECT_EQ((*stored)[size - 2], 1);  // UninstallMode
}

TEST(SetupInfo, EveryTruncationIsAFormatError) {
  // The sample is not for one user. Such a record without its last byte equals the machine-wide
  // record and would decode without an error.
  const Buffer stored = EncodeSetupInfo(SampleInfo());
  for (std::uint32_t cut = 0; cut < stored.size(); ++cut)
    EXPECT_THROW(DecodeSetupInfo(stored.data(), cut), FormatError) << "cut at " << cut;
}

TEST(SetupInfo, TextBeyondSixteenBitsIsRefused) {
  TSetupInfo info;
  // 65535 is the largest length 16 bits can hold. For 65536 the low 16 bits are 0, so the encoder
  // throws instead of storing a wrong length.
  info.InstallDir = AnsiString(65535, 'x');
  EXPECT_NO_THROW(EncodeSetupInfo(info));
  info.InstallDir = AnsiString(65536, 'x');
  EXPECT_THROW(EncodeSetupInfo(info), FormatError);
}

TEST(ProductInfo, RoundTripNewerFieldsAndCutBlocks) {
  TProductInfo info;
  info.Version = "2.1.0";
  info.Publisher = "Sample Games";
  info.Url = "https://example.invalid/sample";
  const Buffer block = EncodeProductInfo(info);
  const TProductInfo back = DecodeProductInfo(block);
  EXPECT_EQ(back.Version, info.Version);
  EXPECT_EQ(back.Publisher, info.Publisher);
  EXPECT_EQ(back.Url, info.Url);

  // A newer builder's extra field is skipped, not misread.
  Buffer newer = block;
  // The first byte counts the fields, so it goes from three to four, and the 3, 0 added below is
  // the little-endian length of "new".
  newer[0] = 4;
  newer.insert(newer.end(), {3, 0, 'n', 'e', 'w'});
  EXPECT_EQ(DecodeProductInfo(newer).Url, info.Url);

  // The loop starts at 0: an empty block is an error as well, not a product without details.
  for (std::size_t cut = 0; cut < block.size(); ++cut)
    EXPECT_THROW(DecodeProductInfo(Buffer(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut))),
                 FormatError)
        << cut;
}

}  // namespace
}  // namespace qvp::archive
