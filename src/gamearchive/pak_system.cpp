#include "gamearchive/pak_system.h"

#include "archive/crc32.h"
#include "archive/pak.h"
#include "base/byte_reader.h"
#include "base/clock.h"
#include "base/endian.h"
#include "gamearchive/layout.h"
#include "gamearchive/restore_seal.h"
#include "gamearchive/side_file.h"
#include "gamearchive/wave.h"
#include "platform/attributes.h"
#include "platform/system.h"

namespace qvp::gamearchive {
namespace {

// How much of the body just before the table start the side file vouches for,
// so that it is never played back onto another file of the same name.
constexpr std::int64_t kBodyCheckSize = 64 * 1024;

std::uint32_t Crc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0;
  archive::CalcCRC32(data, size, crc);
  return crc;
}

std::optional<std::uint32_t> BodyCheck(platform::File& file, std::int64_t tableStart) {
  const std::int64_t size = tableStart < kBodyCheckSize ? tableStart : kBodyCheckSize;
  Buffer bytes(static_cast<std::size_t>(size));
  if (!ReadAt(file, tableStart - size, bytes.data(), bytes.size())) return std::nullopt;
  return Crc(bytes.data(), bytes.size());
}

std::uint8_t RandomKey() { return static_cast<std::uint8_t>(2 + platform::RandomNumber() % 5); }

AnsiString UpperCaseExtension(const AnsiString& name) {
  const std::size_t dot = name.rfind('.');
  AnsiString extension = dot == AnsiString::npos ? AnsiString() : name.substr(dot);
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return extension;
}

AnsiString Quoted(const AnsiString& text) { return "\"" + text + "\""; }

}  // namespace

AnsiString SideFilePath(const AnsiString& archivePath) { return archivePath + ".qvp-restore"; }

TPakSystem::~TPakSystem() {
  try {
    FreeEntries();
  } catch (...) {
    // A destructor cannot report; the side file lets the next opening finish the job.
  }
}

void TPakSystem::EndUpdate(const AnsiString& text, bool shown) {
  (channel_ ? *channel_ : SilentChannel()).EndFatally(text, shown);
  throw ArchiveEnded(text, shown);
}

void TPakSystem::OpenFile() {
  for (;;) {
    AnsiString problem;
    if (platform::IsReadOnlyFile(path_)) {
      if (platform::ClearFileAttributes(path_))
        wasReadOnly_ = true;
      else
        problem = "Unable to modify " + Quoted(path_) + " attributes";
    }
    if (problem.empty()) {
      file_ = platform::File::Open(path_, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                   platform::FileCreation::OpenExisting);
      if (file_) return;
      problem = platform::FileExists(path_) ? "Unable to modify file:" + Quoted(path_) +
                                                  ", file may be in use or drive is write protected..."
                                            : "File not found: " + Quoted(path_) + ".";
    }
    // Given up after the question, the user has read the text already; with
    // no channel, nobody has.
    if (!channel_) EndUpdate(problem, false);
    if (!channel_->AskRetry(problem, "Error")) EndUpdate(problem, true);
  }
}

void TPakSystem::OpenArchive(const AnsiString& path) {
  FreeEntries();
  path_ = path;
  OpenFile();
  ArchiveLayout layout;
  LayoutProblem problem = LayoutProblem::None;
  try {
    RecoverDiedUpdate();
    problem = ReadLayout(*file_, layout);
  } catch (...) {
    Clear();
    throw;
  }
  if (problem == LayoutProblem::DamagedTrailer) {
    Clear();
    EndUpdate("The password record at the end of " + path + " is damaged; the archive was left as it was.",
              false);
  }
  // The trailer's fields are taken as far as its form carries them.
  const Trailer& t = layout.TrailerRead;
  if (t.CarriesPassword) {
    Password = t.Password;
    HasPassword = !t.Password.empty();
  }
  if (t.CarriesOfficial) Official = t.Official;
  if (problem == LayoutProblem::CorruptedHeader) {
    Clear();
    EndUpdate("File " + path + " has corrupted header.", false);
  }
  tableStart_ = writePosition_ = layout.TableStart;
  table_.Load(std::move(layout.Entries));
}

enum class SideRead { Read, Unreadable, NotOurs };

// The side file's bytes; NotOurs for a size no tail of ours has.
SideRead ReadSideFile(const AnsiString& side, Buffer& bytes) {
  std::optional<platform::File> file = platform::File::Open(
      side, platform::FileAccess::Read, platform::FileShare::Exclusive, platform::FileCreation::OpenExisting);
  if (!file) return SideRead::Unreadable;
  const std::int64_t length = file->Length();
  if (length < 0) return SideRead::Unreadable;
  if (length < static_cast<std::int64_t>(kSideHeaderSize) ||
      static_cast<std::uint64_t>(length) > kMaxSideFileSize)
    return SideRead::NotOurs;
  bytes.assign(static_cast<std::size_t>(length), 0);
  return file->Read(bytes.data(), bytes.size()) == bytes.size() ? SideRead::Read : SideRead::Unreadable;
}

void TPakSystem::RecoverDiedUpdate() {
  const AnsiString side = SideFilePath(path_);
  // Ours is a plain file: a link by that name was planted, and is only removed.
  if (platform::IsLink(side)) {
    platform::RemoveLink(side);
    BreakSeal(sealRoot_, path_);
    return;
  }
  const bool sealed = HasSeal(sealRoot_, path_);
  if (!platform::FileExists(side)) {
    if (sealed) BreakSeal(sealRoot_, path_);  // a seal without its file guards nothing
    return;
  }
  // Only a side file this machine's update wrote and sealed is played back;
  // anything else in its place was planted, or left by an update that finished.
  auto drop = [&] {
    BreakSeal(sealRoot_, path_);
    platform::RemoveFile(side);
  };
  if (!sealed) return drop();
  Buffer bytes;
  const SideRead read = ReadSideFile(side, bytes);
  // Ours, perhaps, but not to be checked now: kept, and the archive not touched.
  if (read == SideRead::Unreadable) {
    Clear();
    EndUpdate(
        "An earlier update of " + path_ + " was interrupted, and " + side +
            ", which puts it back, cannot be read now (is it open in another program?); the archive was "
            "left as it was.",
        false);
  }
  if (read == SideRead::NotOurs || !SideFileSealed(sealRoot_, path_, bytes)) return drop();
  TSideFile saved;
  try {
    saved = Decoded(DecodeSideFile, bytes, "The restore file " + side);
  } catch (const FormatError&) {
    return drop();
  }
  const std::int64_t tableStart = saved.TableStart;
  // The body it vouches for must be this archive's: never played back onto another file of the name.
  if (file_->Length() < tableStart || BodyCheck(*file_, tableStart) != saved.BodyCheck) return drop();
  // An update that wrote its whole table and died before it could drop the seal had finished.
  ArchiveLayout finished;
  if (file_->Length() > tableStart && ReadLayout(*file_, finished) == LayoutProblem::None &&
      finished.TableStart >= tableStart)
    return drop();
  if (!file_->Seek(tableStart) || !file_->Truncate() ||
      file_->Write(bytes.data() + kSideHeaderSize, saved.TailLength) != saved.TailLength) {
    Clear();
    EndUpdate("An earlier update of " + path_ +
                  " was interrupted and the archive could not be put back as it was. " +
                  "Its old end is kept in " + side + ".",
              false);
  }
  drop();
}

void TPakSystem::CutTable() {
  if (!file_ || cut_) return;
  const std::int64_t length = file_->Length();
  std::optional<std::uint32_t> bodyCheck;
  if (length >= tableStart_) {
    savedTail_.assign(static_cast<std::size_t>(length - tableStart_), 0);
    bodyCheck = BodyCheck(*file_, tableStart_);
  }
  // A tail no restore could take back is never cut away.
  if (kSideHeaderSize + savedTail_.size() > kMaxSideFileSize) {
    Clear();
    EndUpdate("The table of " + path_ +
                  " is too large to be kept aside while it is updated; the archive was left as it was.",
              false);
  }
  if (!bodyCheck || !ReadAt(*file_, tableStart_, savedTail_.data(), savedTail_.size())) {
    Clear();
    EndUpdate("Unable to read " + path_ + "; the archive was left as it was.", false);
  }
  TSideFile saved = SideFileFor(savedTail_);
  for (std::size_t i = 0; i < kSideNonceSize; i += 4)
    StoreLE32(saved.Nonce.data() + i, platform::RandomNumber());
  saved.TableStart = tableStart_;
  saved.BodyCheck = *bodyCheck;
  Buffer side;
  side.reserve(kSideHeaderSize + savedTail_.size());
  ByteWriter writer(side);
  EncodeSideFile(writer, saved);
  writer.Bytes(savedTail_.data(), savedTail_.size());
  // Created new, never through whatever may stand under that name.
  const AnsiString sidePath = SideFilePath(path_);
  platform::RemoveFileOrLink(sidePath);
  if (platform::FolderExists(sidePath) && !platform::IsLink(sidePath)) {
    Clear();
    EndUpdate(
        "A folder stands at " + sidePath + ", the name the update keeps " + path_ +
            "'s old end under while it runs; remove that folder and try again. The archive was left as it "
            "was.",
        false);
  }
  // Sealed first: a side file written but not sealed would be ignored, and a
  // seal without its file guards nothing.
  if (!SealSideFile(sealRoot_, path_, side)) {
    Clear();
    EndUpdate("Unable to record how to put " + path_ +
                  " back (the registry refused it); the archive was left as it was.",
              false);
  }
  if (!platform::WriteWholeFile(sidePath, side.data(), side.size(), platform::FileCreation::CreateNew)) {
    BreakSeal(sealRoot_, path_);
    Clear();
    EndUpdate("Unable to write " + sidePath + " (is the disk full?); " + path_ + " was left as it was.",
              false);
  }
  cut_ = true;  // from here on a failure puts the tail back
  if (!file_->Seek(tableStart_) || !file_->Truncate()) {
    RestoreArchive();
    throw IoError("Cannot cut the table of the game archive", path_);
  }
  writePosition_ = tableStart_;
}

std::size_t TPakSystem::Write(const void* data, std::size_t size) {
  std::size_t allowed = size;
  if (writeBudget_ && *writeBudget_ < allowed) allowed = static_cast<std::size_t>(*writeBudget_);
  const std::size_t written = file_->Write(data, allowed);
  if (writeBudget_) *writeBudget_ -= written;
  return written;
}

void TPakSystem::PatchEntry(archive::TPak& setup, int index) {
  const archive::TPakFile* entry = setup.Entry(index);
  if (!entry) throw Error("The setup archive has no entry " + std::to_string(index));
  if (entry->OrigSize > UINT32_MAX) throw Error(entry->Name + " is too large for a game archive");
  std::optional<Buffer> data = setup.ReadContent(index);
  if (!data) throw Error("Cannot read " + entry->Name + " from the setup archive");
  PatchEntry(entry->Name, static_cast<std::uint32_t>(entry->OrigSize), *data);
}

void TPakSystem::PatchEntry(const AnsiString& name, std::uint32_t unpackedSize, const Buffer& data) {
  if (!file_ || !cut_) throw Error("No game archive is open for patching");
  TPakSystemEntry record;
  Buffer stored;
  if (UpperCaseExtension(name) == ".WAV") {
    std::optional<Buffer> sound = ConvertWave(data, name);
    if (!sound) return;
    record.Kind = kSoundEntry;
    stored = std::move(*sound);
  } else {
    record.Kind = kCompressedEntry;
    stored = CompressEntry(data.data(), data.size());
  }
  // Looked up as it is stored, so that a long name is found again next time.
  const AnsiString storedName = name.substr(0, kMaxNameLength);
  const AnsiString lower = platform::AnsiLowerCase(storedName);
  // Two files of one update that the record's 127 characters make one would silently become one entry.
  const auto [earlier, first] = patched_.try_emplace(lower, name);
  if (!first && platform::AnsiLowerCase(earlier->second) != platform::AnsiLowerCase(name)) {
    RefuseUpdate("\"" + earlier->second + "\" and \"" + name + "\" would both be stored as \"" + storedName +
                 "\" in " + path_);
  }
  TPakSystemEntry* old = FindEntry(lower);
  // Refused before its bytes go out: a table its own reader would refuse is never written.
  if (!old && table_.LiveCount() >= kMaxTableEntries) RefuseUpdate(TooManyEntries());
  if (old && old->StoredSize == stored.size() && old->UnpackedSize == unpackedSize &&
      static_cast<std::int64_t>(old->Offset) + old->StoredSize <= writePosition_) {
    Buffer before(old->StoredSize);
    if (ReadAt(*file_, old->Offset, before.data(), before.size()) &&
        Crc(before.data(), before.size()) == Crc(stored.data(), stored.size()))
      return;
  }
  // Records hold 32-bit offsets: the archive cannot grow past 4 GB.
  if (writePosition_ + static_cast<std::int64_t>(stored.size()) > 0xFFFFFFFFll)
    throw Error("The game archive " + path_ + " would grow past 4 GB");
  if (!file_->Seek(writePosition_) || Write(stored.data(), stored.size()) != stored.size()) {
    const AnsiString side = SideFilePath(path_);
    const AnsiString text =
        RestoreArchive()
            ? "Disk full, " + path_ +
                  " was left as it was before the update. Free some space on its drive and try again."
            : "Disk full, " + path_ + " could not be put back as it was. Its old end is kept in " + side +
                  " and is put back when the setup runs again; free some space on its drive first.";
    Clear();
    EndUpdate(text, false);
  }
  record.Name = storedName;
  record.FileDate = TodayAtMidnightAsDosDate();
  record.StoredSize = static_cast<std::uint32_t>(stored.size());
  record.UnpackedSize = unpackedSize;
  record.Offset = static_cast<std::uint32_t>(writePosition_);
  writePosition_ += static_cast<std::int64_t>(stored.size());
  if (old) {
    record.Name = old->Name;  // the name keeps the letter case it had
    table_.Remove(lower);
  }
  AppendEntry(std::move(record));
}

AnsiString TPakSystem::TooManyEntries() const {
  return path_ + " would hold more entries than a game archive can (" + std::to_string(kMaxTableEntries) +
         " at most, fewer when their records pack very well)";
}

void TPakSystem::RefuseUpdate(const AnsiString& reason) {
  const bool restored = RestoreArchive();
  Clear();
  EndUpdate(reason + (restored ? "; the archive was left as it was."
                               : "; the archive could not be put back as it was."),
            false);
}

bool TPakSystem::SaveTable() {
  if (!file_) return false;
  if (!cut_) CutTable();
  const std::optional<Buffer> tail = EncodeTail(Entries(), Password, Official, RandomKey(), RandomKey());
  if (!tail) RefuseUpdate(TooManyEntries());
  if (!file_->Seek(writePosition_) || Write(tail->data(), tail->size()) != tail->size()) {
    if (RestoreArchive()) return false;
    Clear();
    EndUpdate(
        "The table of " + path_ + " could not be written, and the archive could not be put back as it was. " +
            "Its old end is kept in " + SideFilePath(path_) + " and is put back when the setup runs again.",
        false);
  }
  CloseFile(false);
  cut_ = false;
  savedTail_.clear();
  patched_.clear();
  // Done: the side file must never undo it. Without its seal it is ignored;
  // without the file the seal guards nothing. Only when both stay is the
  // update at risk, and that is told, not left to happen.
  const AnsiString side = SideFilePath(path_);
  const bool unsealed = BreakSeal(sealRoot_, path_);
  const bool removed = platform::RemoveFile(side) || !platform::FileExists(side);
  if (!unsealed && !removed)
    EndUpdate("The update of " + path_ + " is complete, but " + side +
                  " could not be removed. Remove it before the game archive is opened again, or the update "
                  "is undone.",
              false);
  return true;
}

bool TPakSystem::RestoreArchive() {
  bool restored = true;
  if (file_ && cut_) {
    restored = file_->Seek(tableStart_) && file_->Truncate() &&
               file_->Write(savedTail_.data(), savedTail_.size()) == savedTail_.size();
    CloseFile(restored);
    // Kept, sealed, when the archive could not be put back: the next opening tries again.
    if (restored && BreakSeal(sealRoot_, path_)) platform::RemoveFile(SideFilePath(path_));
  }
  cut_ = false;
  savedTail_.clear();
  patched_.clear();
  writePosition_ = tableStart_;
  return restored;
}

void TPakSystem::CloseFile(bool unchanged) {
  if (!file_) return;
  file_->Close();
  file_.reset();
  // An archive left as it was keeps the attribute it was shipped with.
  if (wasReadOnly_ && unchanged) platform::SetReadOnly(path_);
  wasReadOnly_ = false;
}

void TPakSystem::Abandon() {
  if (file_) file_->Close();
  file_.reset();
  wasReadOnly_ = false;
  cut_ = false;
  Clear();
}

void TPakSystem::FreeEntries() {
  if (cut_) RestoreArchive();
  Clear();
}

void TPakSystem::Clear() {
  if (file_ && cut_) RestoreArchive();
  CloseFile(true);
  cut_ = false;
  savedTail_.clear();
  patched_.clear();
  table_.Clear();
  tableStart_ = writePosition_ = 0;
}

TPakSystem& PakSystem() {
  static TPakSystem system;
  return system;
}

}  // namespace qvp::gamearchive
