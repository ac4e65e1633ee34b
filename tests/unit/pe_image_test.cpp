// Signed setups: the archive found in front of the certificate table a
// signature appends, and the signature cleared from a copy of the program.
#include "archive/pe_image.h"

#include <gtest/gtest.h>

#include "archive/block_writer.h"
#include "archive/pak.h"
#include "base/endian.h"
#include "support/scratch.h"

namespace qvp::archive {
namespace {

// The smallest headers a PE32+ program has that matter here: the DOS header
// pointing at "PE\0\0", the COFF header and an optional header with 16 directories.
constexpr std::size_t kPe = 64, kOptional = kPe + 24, kChecksum = kOptional + 64,
                      kSecurity = kOptional + 112 + 32;

Buffer ProgramHeaders(std::size_t size = 512) {
  Buffer image(size, 0);
  image[0] = 'M';
  image[1] = 'Z';
  StoreLE32(image.data() + 0x3C, kPe);
  StoreLE32(image.data() + kPe, 0x00004550u);
  StoreLE16(image.data() + kPe + 4, 0x8664);
  StoreLE16(image.data() + kPe + 20, 240);  // size of the optional header
  StoreLE16(image.data() + kOptional, 0x20B);
  StoreLE32(image.data() + kChecksum, 0x1234);
  StoreLE32(image.data() + kOptional + 108, 16);
  return image;
}

// What a signer does: zeros up to an 8-byte boundary, the certificate table
// at the end, and the security directory and checksum in the headers.
Buffer Signed(Buffer file) {
  while (file.size() % 8 != 0) file.push_back(0);
  const auto tableAt = static_cast<std::uint32_t>(file.size());
  Buffer table(64, 0xA5);
  StoreLE32(table.data(), static_cast<std::uint32_t>(table.size()));
  file.insert(file.end(), table.begin(), table.end());
  StoreLE32(file.data() + kSecurity, tableAt);
  StoreLE32(file.data() + kSecurity + 4, static_cast<std::uint32_t>(table.size()));
  StoreLE32(file.data() + kChecksum, 0xBEEF);
  return file;
}

class SignedSetup : public ::testing::Test {
 protected:
  void SetUp() override { Build(512); }

  // The program's headers padded to stubSize, then the archive.
  void Build(std::size_t stubSize) {
    test::WriteWholeFile(file.Path(), ProgramHeaders(stubSize));
    {
      EntryArchiveWriter pak(file.Path(), false);
      for (const char* text : {"first entry", "second entry, a little longer"}) {
        const int index = pak.AddEntry(text, "", 1);
        ASSERT_TRUE(pak.WriteEntry(index, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)));
      }
      ASSERT_TRUE(pak.WriteDirectory());
    }
    unsigned_ = test::ReadWholeFile(file.Path());
  }

  // Every entry verifies and reads back as written.
  void ExpectReadable(const char* what) {
    SCOPED_TRACE(what);
    TPak pak(file.Path());
    ASSERT_TRUE(pak.IsArchive());
    ASSERT_EQ(pak.FileCount(), 2);
    for (int i = 0; i < pak.FileCount(); ++i) {
      EXPECT_TRUE(pak.VerifyEntry(i));
      const auto content = pak.ExtractEntry(i);
      ASSERT_TRUE(content);
      EXPECT_EQ(AnsiString(content->begin(), content->end()), pak.Entry(i)->Name);
    }
  }

  test::ScratchFile file{"signed", ".exe"};
  Buffer unsigned_;
};

TEST_F(SignedSetup, TheArchiveIsFoundInFrontOfTheCertificateTable) {
  ExpectReadable("unsigned");
  // Stubs of eight lengths end the archive at every offset modulo 8, so the
  // signer pads with 0 to 7 zeros.
  for (std::size_t stubSize = 512; stubSize < 520; ++stubSize) {
    SCOPED_TRACE(stubSize);
    Build(stubSize);
    test::WriteWholeFile(file.Path(), Signed(unsigned_));
    ExpectReadable("signed");
  }
}

TEST_F(SignedSetup, AChangedByteInsideTheArchiveIsStillRefused) {
  Buffer bytes = Signed(unsigned_);
  std::int32_t offset = 0;
  {
    TPak reference(file.Path());
    offset = reference.Entry(1)->Offset;
  }
  bytes[static_cast<std::size_t>(offset) + 2] ^= 0x10;
  test::WriteWholeFile(file.Path(), bytes);
  TPak pak(file.Path());
  ASSERT_TRUE(pak.IsArchive());
  EXPECT_TRUE(pak.VerifyEntry(0));
  EXPECT_FALSE(pak.VerifyEntry(1));
}

TEST_F(SignedSetup, ATableThatDoesNotCloseTheFileMovesNothing) {
  Buffer bytes = Signed(unsigned_);
  bytes.push_back(0);  // the table no longer ends the file: not a signature we know
  test::WriteWholeFile(file.Path(), bytes);
  TPak pak(file.Path());
  EXPECT_FALSE(pak.IsArchive());
}

TEST(PeImage, ClearSignatureLeavesACleanProgram) {
  Buffer image = Signed(ProgramHeaders());
  ASSERT_TRUE(FindSecurityDirectory(image.data(), image.size()));
  Buffer program(image.begin(), image.begin() + 512);  // the copy without the table
  ASSERT_TRUE(ClearSignature(program));
  EXPECT_FALSE(FindSecurityDirectory(program.data(), program.size()));
  EXPECT_EQ(LoadLE32(program.data() + kChecksum), 0u);

  Buffer notAProgram = test::TextBytes("plain text, no headers at all");
  EXPECT_FALSE(ClearSignature(notAProgram));
}

TEST(PeImage, CutOrOddHeadersReadAsUnsigned) {
  const Buffer image = Signed(ProgramHeaders());
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{63}, std::size_t{64},
                          std::size_t{70}, std::size_t{100}, std::size_t{200}, kSecurity, kSecurity + 7})
    EXPECT_FALSE(FindSecurityDirectory(image.data(), cut)) << cut;
  Buffer far = image;
  StoreLE32(far.data() + 0x3C, 0xFFFFFFF0u);  // the PE header "beyond" the file
  EXPECT_FALSE(FindSecurityDirectory(far.data(), far.size()));
  Buffer fewDirectories = image;
  StoreLE32(fewDirectories.data() + kOptional + 108, 4);  // no security directory among them
  EXPECT_FALSE(FindSecurityDirectory(fewDirectories.data(), fewDirectories.size()));
}

}  // namespace
}  // namespace qvp::archive
