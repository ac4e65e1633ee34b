/*
 * Rebuilds the group numbers by counting group-owning lines in script order, which must agree with
 * the numbers the builder appended, and uses the resulting table to choose which size of each
 * archive entry is summed.
 */
#include "commands/group_table.h"

namespace qvp::commands {

std::vector<bool> BuildGroupTable(const archive::TCompLines& lines, const TCommandList& commands) {
  std::vector<bool> packed{false};
  for (const archive::TCompLine& line : lines.Lines) {
    if (line.Command <= 0 || line.Command > commands.Count()) continue;  // labels and unknown numbers
    // Command numbers start at 1, positions in the list at 0.
    const std::uint8_t kind = commands.At(line.Command - 1).GroupKind();
    if (kind != kNoGroup) packed.push_back(kind == kPatchGroup);
  }
  return packed;
}

std::uint64_t ComputeSpaceRequired(const archive::TPak& pak, const std::vector<bool>& groupPacked) {
  std::uint64_t sum = 0;
  for (const archive::TPakFile& entry : pak.Entries()) {
    // The upper bound also keeps the table lookup below in range.
    if (entry.Group == 0 || entry.Group >= groupPacked.size()) continue;
    sum += groupPacked[entry.Group] ? entry.StoredLength() : entry.OrigSize;
  }
  return sum;
}

}  // namespace qvp::commands
