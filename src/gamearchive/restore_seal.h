#pragma once
// The seal of a game archive's side file: the digest of the side file an
// update wrote, kept in the registry below root, the root the product is
// registered under (the machine's part; the user's for a setup for one user,
// which cannot write the machine's), where a user who can only create files
// in the game's folder cannot write. A side file is obeyed only when its seal
// is there and matches, so a planted one is never played back onto the
// archive.
#include "base/types.h"
#include "platform/registry.h"

namespace qvp::gamearchive {

// Records the side file's digest for the archive; false when it cannot be kept.
bool SealSideFile(platform::RegRoot root, const AnsiString& archivePath, const Buffer& side);
// The side file is the one this machine's update of the archive wrote.
bool SideFileSealed(platform::RegRoot root, const AnsiString& archivePath, const Buffer& side);
// A seal is kept for the archive, whatever file it fits.
bool HasSeal(platform::RegRoot root, const AnsiString& archivePath);
// Drops the seal; true when none is left.
bool BreakSeal(platform::RegRoot root, const AnsiString& archivePath);

}  // namespace qvp::gamearchive
