#pragma once
// Reading where everything of a game archive lies: trailer, footer and the
// table of entries, from an open file, without changing it.
#include <cstdint>
#include <vector>

#include "gamearchive/format.h"
#include "platform/file.h"

namespace qvp::gamearchive {

struct ArchiveLayout {
  std::int64_t FileLength = 0;
  Trailer TrailerRead;
  Footer FooterRead;
  std::int64_t TableStart = 0;
  std::vector<TPakSystemEntry> Entries;  // table order, Reserved cleared
};

enum class LayoutProblem { None, DamagedTrailer, CorruptedHeader };

// A table that cannot be read, whatever the reason, is a corrupted header.
LayoutProblem ReadLayout(platform::File& file, ArchiveLayout& layout);

// Up to size bytes at position; false unless all of them could be read.
bool ReadAt(platform::File& file, std::int64_t position, std::uint8_t* data, std::size_t size);

}  // namespace qvp::gamearchive
