#pragma once
// Writes a setup archive onto a copy of the stub. Entries are packed on
// several threads and written in table order, so the output is the same
// byte for byte whatever the number of threads.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/types.h"

namespace qvp::builder {

struct PlannedEntry {
  AnsiString Name;
  std::uint16_t Group = 0;
  Buffer Content;                // when Source is empty
  std::filesystem::path Source;  // a file on the build machine
};

// Appends the entries, the table and the header to the file. Raises IoError
// (or FormatError) when a source cannot be read or the archive cannot be written.
void AppendSetupArchive(const std::filesystem::path& file, const std::vector<PlannedEntry>& entries,
                        unsigned threads);

}  // namespace qvp::builder
