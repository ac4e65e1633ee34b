#pragma once
// Looking into a VFS archive: the tree, the hash index, whether the digest
// matches and whether every block in use belongs to exactly one chain.
#include <ostream>
#include <string>
#include <vector>

#include "base/types.h"

namespace qvp::vfs {

class TVFSFile;

// A cheap test of the header alone: sizes a VFS archive can have, and a file long enough for its tables.
bool LooksLikeVfsArchive(const AnsiString& path);
// What is wrong with the block table of an archive opened in tree mode: a
// block in use that no chain reaches, a block two chains share, a used-block
// count that differs. Empty when all is well.
std::vector<std::string> BlockProblems(const TVFSFile& archive);
// Lists the archive; 0 when it could be read, 1 when not (the reason on err).
int ListVfsArchive(const AnsiString& path, std::ostream& out, std::ostream& err);

}  // namespace qvp::vfs
