/*
 * Prints an archive's trailer facts and one row per entry, and tells whether a file can be read as
 * a game archive at all. Both entry points open the file shared and read-only and let ReadLayout
 * find the table; the listing then reads each entry's stored bytes through the same open file and
 * judges them. A bad entry marks its row and the exit code but does not stop the listing, while a
 * failed open or layout ends it before anything goes to out.
 */
#include "gamearchive/listing.h"

#include <cstdio>

#include "base/endian.h"
#include "base/errors.h"
#include "gamearchive/adpcm.h"
#include "gamearchive/layout.h"
#include "gamearchive/wave.h"

namespace qvp::gamearchive {
namespace {

const char* KindName(std::uint8_t kind) {
  switch (kind) {
    case kSoundEntry:
      return "sound";
    case kCompressedEntry:
      return "file";
    default:
      return "unknown";
  }
}

// Whether the stored bytes are what the record says: a stream that inflates to
// the unpacked size, or a sound header whose data fills the rest.
const char* Check(platform::File& file, const ArchiveLayout& layout, const TPakSystemEntry& e) {
  // Widened to 64 bits because the sum can pass 32: 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look
  // inside. Tested before the buffer is allocated, so a damaged size cannot ask for more than
  // TableStart bytes.
  if (static_cast<std::int64_t>(e.Offset) + e.StoredSize > layout.TableStart) return "outside";
  Buffer stored(e.StoredSize);
  if (!ReadAt(file, e.Offset, stored.data(), stored.size())) return "unreadable";
  if (e.Kind == kCompressedEntry) return EntryInflatesTo(stored, e.UnpackedSize) ? "ok" : "damaged";
  // DecodeSoundHeader reads a fixed number of bytes, so shorter data must be turned away first; an
  // unknown kind ends here too.
  if (e.Kind != kSoundEntry || stored.size() < kSoundHeaderSize) return "damaged";
  const TSoundHeader h = DecodeSoundHeader(stored.data());
  if (h.DataSize < 0 || static_cast<std::size_t>(h.DataSize) != stored.size() - kSoundHeaderSize)
    return "damaged";
  if (h.Coded) {
    // ConvertWave keeps the rounded PCM length at byte 40 of the wave header, so the coded size
    // can be worked out again from it.
    const std::uint32_t pcm = LoadLE32(h.Wave + 40);
    if (AdpcmCodedSize(pcm) != static_cast<std::size_t>(h.DataSize)) return "damaged";
  }
  return "ok";
}

AnsiString DateText(std::uint32_t dos) {
  // The high half is a DOS date: 7 bits of years since 1980, 4 of month, 5 of day. 0x5A210000
  // gives 45, 1 and 1, printed as 2025-01-01.
  const std::uint32_t date = dos >> 16;
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
  return text;
}

}  // namespace

bool LooksLikeGameArchive(const AnsiString& path) {
  std::optional<platform::File> file = platform::File::Open(
      path, platform::FileAccess::Read, platform::FileShare::Shared, platform::FileCreation::OpenExisting);
  if (!file) return false;
  ArchiveLayout layout;
  try {
    // A damaged trailer still counts as a game archive, which lets ListGameArchive name that
    // problem.
    return ReadLayout(*file, layout) != LayoutProblem::CorruptedHeader;
  } catch (const Error&) {
    return false;
  }
}

int ListGameArchive(const AnsiString& path, std::ostream& out, std::ostream& err) {
  std::optional<platform::File> file = platform::File::Open(
      path, platform::FileAccess::Read, platform::FileShare::Shared, platform::FileCreation::OpenExisting);
  if (!file) {
    err << "qvpbuild: cannot open " << path << "\n";
    return 1;
  }
  ArchiveLayout layout;
  LayoutProblem problem;
  try {
    problem = ReadLayout(*file, layout);
  } catch (const Error& e) {
    err << "qvpbuild: " << path << ": " << e.what() << "\n";
    return 1;
  }
  if (problem == LayoutProblem::DamagedTrailer) {
    err << "qvpbuild: " << path << ": the password record at its end is damaged\n";
    return 1;
  }
  if (problem == LayoutProblem::CorruptedHeader) {
    err << "qvpbuild: " << path << " has no readable game archive table (corrupted header)\n";
    return 1;
  }
  const Trailer& t = layout.TrailerRead;
  const char* form = t.Form == TrailerForm::Legacy    ? "legacy"
                     : t.Form == TrailerForm::Current ? "current"
                                                      : "none";
  out << "trailer: " << form << ", password "
      << (t.CarriesPassword ? (t.Password.empty() ? "empty" : "set") : "not recorded") << ", official "
      << (t.CarriesOfficial ? (t.Official ? "yes" : "no") : "not recorded") << "\n";
  out << "entries: " << layout.Entries.size() << ", table at " << layout.TableStart << "\n";
  char line[160];
  std::snprintf(line, sizeof line, "%-6s %10s %10s %10s %-10s %-9s %s\n", "kind", "stored", "unpacked",
                "offset", "date", "check", "name");
  out << line;
  bool allGood = true;
  for (const TPakSystemEntry& e : layout.Entries) {
    const char* check = Check(*file, layout, e);
    // Compared as a string, since two char pointers would compare addresses.
    if (AnsiString(check) != "ok") allGood = false;
    std::snprintf(line, sizeof line, "%-6s %10u %10u %10u %-10s %-9s ", KindName(e.Kind), e.StoredSize,
                  e.UnpackedSize, e.Offset, DateText(e.FileDate).c_str(), check);
    // The name bypasses the fixed buffer, so its length cannot cut the row short.
    out << line << e.Name << "\n";
  }
  return allGood ? 0 : 1;
}

}  // namespace qvp::gamearchive
