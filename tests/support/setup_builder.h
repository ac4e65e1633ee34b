#pragma once
// Setups assembled by the tests: a copy of the stub with an archive appended.
#include <cstdint>
#include <vector>

#include "archive/setup_info.h"
#include "base/types.h"

namespace qvp::test {

struct SetupEntry {
  AnsiString Name;
  std::uint16_t Group = 0;
  Buffer Content;
};

// Copies the stub to path and appends the entries (none: the bare stub).
void BuildSetup(const AnsiString& path, const std::vector<SetupEntry>& entries);
// Flips one bit of an entry's stored bytes in a built setup.
void FlipStoredByte(const AnsiString& path, int entryIndex);
// Flips one bit (0 to 31) of an entry's original size in the table of a built setup.
void FlipOrigSizeBit(const AnsiString& path, int entryIndex, int bit);
// Sets the four bytes at at (inside bytes) so that the CRC-32 of all of bytes
// is wanted: CRC-32 is linear, so anyone can make forged bytes pass it.
void ForgeCrc(std::uint8_t* bytes, std::size_t size, std::size_t at, std::uint32_t wanted);
// Changes the length bytes at at and forges the four after them so that the
// CRC-32 of any run of bytes that holds all of them stays as it was.
void ChangeKeepingCrc(std::uint8_t* bytes, std::size_t length);

Buffer SetupInfoBytes(const archive::TSetupInfo& info);
// A 16x16 icon file of one 32-bit image in one colour (0xAARRGGBB).
Buffer SmallIcon(std::uint32_t colour);

// A language file: UTF-16 LE with its mark; lines joined by CR LF.
Buffer LanguageFile(const std::vector<WideString>& lines, const WideString& lineEnd = u"\r\n");

}  // namespace qvp::test
