#pragma once
// The uninstaller's program made when the setup is built, for a signed setup:
// the stub as the setup has it, with the uninstall icon, and an archive of
// the "UNINSTALL_" entries under their own names and the setup information
// in uninstall mode. Signed with the setup's command and carried in the
// setup, it is written into the installation folder byte for byte, so the
// uninstaller keeps its signature. What differs from one installation to
// the next stays out of it: its folder is where it lies, and the rest is in
// the install log and the registry.
#include <filesystem>
#include <vector>

#include "archive/setup_info.h"
#include "base/types.h"
#include "builder/setup_writer.h"
#include "engine/uninstaller.h"

namespace qvp::builder {

// Writes the program to file from the setup's stub image and its planned
// entries. False when the uninstall icon does not fit where the stub's icon
// lies (the program keeps the stub's icon then); IoError when it cannot be written.
bool WriteUninstallerProgram(const std::filesystem::path& file, Buffer image, const archive::TSetupInfo& info,
                             const std::vector<PlannedEntry>& entries, unsigned threads);

// Writes the icon file's first picture over the image's main icon, in place:
// false when the image has none or the picture does not fit in its room.
bool WriteIconInPlace(Buffer& image, const Buffer& icon);

}  // namespace qvp::builder
