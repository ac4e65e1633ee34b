#pragma once
// The start-up pre-pass over the compiled script: which file groups exist,
// how each is counted, and the disk space the installation needs.
#include <cstdint>
#include <vector>

#include "archive/comp_lines.h"
#include "archive/pak.h"
#include "commands/command.h"

namespace qvp::commands {

// Element 0 stands for group 0 and is false; element n belongs to the n-th
// group-owning line: false when its files are installed as they are, true
// when they are packed into an archive on the target.
std::vector<bool> BuildGroupTable(const archive::TCompLines& lines, const TCommandList& commands);

// The bytes the installation needs: entries of packed groups at their stored
// size, the others at full size; group 0 and groups no line owns are not
// counted. The whole 64-bit sum: games pass 4 GiB.
std::uint64_t ComputeSpaceRequired(const archive::TPak& pak, const std::vector<bool>& groupPacked);

}  // namespace qvp::commands
