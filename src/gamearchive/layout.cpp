/*
 * Finds an archive's parts by working back from the end of the file. The last 56 bytes give the
 * trailer, its length gives the footer, and the footer's packed size gives the start of the table.
 * Each step relies on the one before, so the first failure ends the reading. What was read by then
 * stays in the layout, and OpenArchive uses the trailer's fields even when the header is
 * corrupted.
 */
#include "gamearchive/layout.h"

#include "base/errors.h"

namespace qvp::gamearchive {

// Moves the file position, so a caller that writes afterwards must seek first.
bool ReadAt(platform::File& file, std::int64_t position, std::uint8_t* data, std::size_t size) {
  if (position < 0 || !file.Seek(position)) return false;
  return file.Read(data, size) == size;
}

LayoutProblem ReadLayout(platform::File& file, ArchiveLayout& layout) {
  layout = ArchiveLayout{};
  const std::int64_t length = file.Length();
  if (length < 0) return LayoutProblem::CorruptedHeader;
  layout.FileLength = length;
  const std::size_t tailSize = length < static_cast<std::int64_t>(kTrailerTailBytes)
                                   ? static_cast<std::size_t>(length)
                                   : kTrailerTailBytes;
  Buffer tail(tailSize);
  if (!ReadAt(file, length - static_cast<std::int64_t>(tailSize), tail.data(), tailSize))
    return LayoutProblem::CorruptedHeader;
  layout.TrailerRead = DecodeTrailer(tail.data(), tail.size());
  if (layout.TrailerRead.Damaged) return LayoutProblem::DamagedTrailer;

  const auto trailerLength = static_cast<std::int64_t>(layout.TrailerRead.Length);
  // Without this check the footer's position could be negative, or the footer overlap the trailer.
  if (length < trailerLength + static_cast<std::int64_t>(kFooterSize)) return LayoutProblem::CorruptedHeader;
  std::uint8_t footer[kFooterSize];
  if (!ReadAt(file, length - trailerLength - static_cast<std::int64_t>(kFooterSize), footer, kFooterSize))
    return LayoutProblem::CorruptedHeader;
  layout.FooterRead = Decoded(DecodeFooter, footer, kFooterSize, "A game archive footer");
  const Footer& f = layout.FooterRead;
  if (!f.Plausible()) return LayoutProblem::CorruptedHeader;
  // A table that would start before the file does cannot be loaded, and an
  // update would then drop every entry: the header counts as corrupted.
  layout.TableStart = length - trailerLength - static_cast<std::int64_t>(kFooterSize) - f.PackedTableSize;
  if (layout.TableStart < 0) return LayoutProblem::CorruptedHeader;
  // TableStart is not negative here, so the claimed size is less than the file's length and bounds
  // this allocation. With 1000 bytes, a trailer of 23 and a packed table of 300, the table starts
  // at 657.
  Buffer stream(f.PackedTableSize);
  if (!ReadAt(file, layout.TableStart, stream.data(), stream.size())) return LayoutProblem::CorruptedHeader;
  std::optional<std::vector<TPakSystemEntry>> entries;
  try {
    entries = DecodeTable(stream, f);
  } catch (const FormatError&) {
    // Not zlib data, or a record that no writer makes: a damaged table all the same.
  }
  if (!entries) return LayoutProblem::CorruptedHeader;
  for (TPakSystemEntry& e : *entries) e.Reserved = 0;
  layout.Entries = std::move(*entries);
  return LayoutProblem::None;
}

}  // namespace qvp::gamearchive
