#include "archive/data_files.h"

#include <algorithm>
#include <string>

#include "archive/pak_format.h"
#include "platform/system.h"

namespace qvp::archive {

using platform::FileAccess;
using platform::FileCreation;
using platform::FileShare;

AnsiString DataFilePath(const AnsiString& setupPath, unsigned number) {
  const std::size_t slash = setupPath.find_last_of("\\/");
  const std::size_t nameAt = slash == AnsiString::npos ? 0 : slash + 1;
  AnsiString stem = setupPath;
  if (stem.size() >= nameAt + 4 && platform::AnsiLowerCase(stem.substr(stem.size() - 4)) == ".exe")
    stem.resize(stem.size() - 4);
  return stem + "-" + std::to_string(number) + ".bin";
}

AnsiString DataFileProblem::Message() const {
  switch (What) {
    case Kind::Missing:
      return "A data file of this setup is missing:\r" + FileName +
             "\r\rPut it beside the setup (copy it from the disc that holds it, or let its download "
             "finish), then try again.";
    case Kind::Short:
      return "A data file of this setup is incomplete (" + std::to_string(Have) + " of " +
             std::to_string(Want) + " bytes):\r" + FileName +
             "\r\rLet its download finish, or copy it again, then try again.";
    case Kind::Foreign:
      return "This data file belongs to another setup, or to another build of this one:\r" + FileName +
             "\r\rPut the data file that came with this setup in its place, then try again.";
    case Kind::Damaged:
      break;
  }
  return "A data file of this setup is damaged:\r" + FileName +
         "\r\rDownload or copy it again, then try again.";
}

DataFiles::DataFiles(std::optional<platform::File>& setup, const AnsiString& setupPath, std::int64_t setupEnd,
                     const SetupIdentity& identity, std::vector<std::uint64_t> needs)
    : setup_(&setup),
      setupPath_(setupPath),
      setupEnd_(setupEnd),
      identity_(identity),
      needs_(std::move(needs)),
      files_(needs_.size()),
      lengths_(needs_.size(), -1) {}

std::optional<DataFileProblem> DataFiles::Open() {
  for (unsigned n = 1; n <= Count(); ++n) {
    if (files_[n - 1]) continue;
    DataFileProblem problem;
    problem.FileName = Path(n);
    // Held from here to the end of the run so that no one can write, rename
    // or remove it: the blocks verified are the blocks extracted.
    std::optional<platform::File> file = platform::File::Open(
        problem.FileName, FileAccess::Read, FileShare::ReadOnly, FileCreation::OpenExisting);
    if (!file) return problem;
    const std::uint64_t needed = needs_[n - 1];
    const std::int64_t length = file->Length();
    std::uint8_t raw[kDataFileHeaderSize];
    if (length < static_cast<std::int64_t>(kDataFileHeaderSize) || !file->Seek(0) ||
        file->Read(raw, sizeof raw) != sizeof raw) {
      problem.What = DataFileProblem::Kind::Short;
      problem.Have = static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0));
      problem.Want = needed;
      return problem;
    }
    const std::optional<TDataFileHeader> header =
        Decoded(DecodeDataFileHeader, raw, sizeof raw, "A data file");
    problem.What = DataFileProblem::Kind::Damaged;
    if (!header) return problem;
    problem.What = DataFileProblem::Kind::Foreign;
    if (header->Identity != identity_ || header->Number != n) return problem;
    problem.What = DataFileProblem::Kind::Damaged;
    if (header->Length < needed || header->Length > INT64_MAX) return problem;
    problem.What = DataFileProblem::Kind::Short;
    problem.Have = static_cast<std::uint64_t>(length);
    problem.Want = header->Length;
    if (problem.Have < problem.Want) return problem;
    // Bytes after the end its header gives are never read; a longer file is still the one written.
    files_[n - 1] = std::move(file);
    lengths_[n - 1] = static_cast<std::int64_t>(header->Length);
  }
  return std::nullopt;
}

platform::File* DataFiles::File(unsigned number) {
  if (number == 0) return *setup_ ? &**setup_ : nullptr;
  if (number > files_.size()) return nullptr;
  std::optional<platform::File>& file = files_[number - 1];
  return file ? &*file : nullptr;
}

std::int64_t DataFiles::Length(unsigned number) const {
  if (number == 0) return *setup_ ? std::min((*setup_)->Length(), setupEnd_) : -1;
  if (number > files_.size() || !files_[number - 1]) return -1;
  return lengths_[number - 1];
}

}  // namespace qvp::archive
