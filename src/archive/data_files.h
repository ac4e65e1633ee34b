#pragma once
// Data files: a setup too large for one file keeps blocks in files beside it
// (NAME-1.bin, NAME-2.bin, ...). Each starts with a header: "QVPD", its
// format version, its number, the identity of the setup it belongs to, its
// whole length, and the CRC-32 of those; the stored bytes of its blocks
// follow. DataFiles opens and checks them for a reader, and gives the file a
// block lies in, the setup's own being number 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/types.h"
#include "platform/file.h"

namespace qvp::archive {

constexpr std::size_t kDataFileHeaderSize = 36;
constexpr std::uint16_t kDataFileVersion = 1;
constexpr std::uint16_t kMaxDataFiles = 9999;
// Files as large as FAT32 and most download hosts take, with room for a signature.
constexpr std::uint64_t kDefaultDataFileSize = 2'000'000'000;
// Computed from the table by the builder: two builds share it only when every block and entry is the same.
using SetupIdentity = std::array<std::uint8_t, 16>;
struct TDataFileHeader {
  std::uint16_t Number = 0;
  SetupIdentity Identity{};
  std::uint64_t Length = 0;
};
// Data file number of the setup at setupPath: beside it, its name without ".exe" and "-N.bin".
AnsiString DataFilePath(const AnsiString& setupPath, unsigned number);

// Why a data file cannot be used, with the text that tells the user.
struct DataFileProblem {
  enum class Kind { Missing, Short, Foreign, Damaged };
  Kind What = Kind::Missing;
  AnsiString FileName;
  std::uint64_t Have = 0;  // Short: its length, and the length it must have
  std::uint64_t Want = 0;
  AnsiString Message() const;
};

class DataFiles {
 public:
  // The setup's file (kept by the caller, open or closed) and where its
  // archive ends; what its table says of the data files: their identity and
  // how long each must be for the blocks in it.
  DataFiles(std::optional<platform::File>& setup, const AnsiString& setupPath, std::int64_t setupEnd,
            const SetupIdentity& identity, std::vector<std::uint64_t> needs);

  unsigned Count() const { return static_cast<unsigned>(needs_.size()); }
  // Opens those not open yet, checking each one's header (this setup's
  // identity, its number) and length: the first that is missing, short,
  // foreign or damaged, or nothing. Those already open stay open, so a
  // retry looks only at the rest.
  std::optional<DataFileProblem> Open();
  // File number n (0: the setup's own), or nullptr while it is not open.
  platform::File* File(unsigned number);
  // How many of its bytes can hold blocks; -1 while it is not open.
  std::int64_t Length(unsigned number) const;
  AnsiString Path(unsigned number) const {
    return number == 0 ? setupPath_ : DataFilePath(setupPath_, number);
  }

 private:
  std::optional<platform::File>* setup_;
  AnsiString setupPath_;
  std::int64_t setupEnd_;
  SetupIdentity identity_;
  std::vector<std::uint64_t> needs_;
  std::vector<std::optional<platform::File>> files_;  // data file n at n - 1
  std::vector<std::int64_t> lengths_;
};

}  // namespace qvp::archive
