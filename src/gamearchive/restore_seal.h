#pragma once
// The seal of a game archive's side file: the digest of the side file an
// update wrote, kept in the machine's part of the registry, where a user who
// can only create files in the game's folder cannot write. A side file is
// obeyed only when its seal is there and matches, so a planted one is never
// played back onto the archive.
#include "base/types.h"

namespace qvp::gamearchive {

// Records the side file's digest for the archive; false when it cannot be kept.
bool SealSideFile(const AnsiString& archivePath, const Buffer& side);
// The side file is the one this machine's update of the archive wrote.
bool SideFileSealed(const AnsiString& archivePath, const Buffer& side);
// A seal is kept for the archive, whatever file it fits.
bool HasSeal(const AnsiString& archivePath);
// Drops the seal; true when none is left.
bool BreakSeal(const AnsiString& archivePath);

}  // namespace qvp::gamearchive
