#pragma once
// Reads a setup archive's table, in any of its forms, from the end of its
// file: the header, then entry by entry (versions 1 and 2, the latter with
// the table's check) or in blocks (version 4, 8 across data files, and 16
// with the hash of every block).
// Every count and length is checked against the bytes that are there before
// anything is allocated; records the table's check refuses are marked one by
// one, so that start-up can name the entry.
#include <cstdint>
#include <vector>

#include "archive/data_files.h"
#include "archive/pak.h"
#include "platform/file.h"

namespace qvp::archive {

struct PakTable {
  TPakHeader Header;
  // The header named an archive but its table could not be read whole: nothing else is set.
  bool Damaged = false;
  std::vector<TPakFile> Entries;
  std::vector<bool> DamagedRecords;  // records the table's check refuses
  // In blocks.
  std::vector<TPakBlock> Blocks;
  std::vector<bool> DamagedBlocks;           // block records the table's check refuses
  std::vector<std::uint64_t> BlockStarts;    // where each block begins in the unpacked run, and the run's end
  SetupIdentity Identity{};                  // with data files, and in every hashed table
  std::vector<std::uint64_t> DataFileNeeds;  // how long each data file must be for the blocks in it
};

// The table of the archive that ends at archiveEnd in the file. No header: an empty table.
PakTable ReadPakTable(platform::File& file, std::int64_t archiveEnd);

}  // namespace qvp::archive
