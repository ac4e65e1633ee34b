#pragma once
#include "archive/pak.h"
#include "ui/verify_view.h"

namespace qvp::app {

// Checks every entry's record and stored bytes (empty ones have none), counting up in the view
// and repainting it after each entry; a shown view stays up at least 500 ms
// after the last one. Returns the index of the first entry that fails, or -1.
int VerifyArchive(archive::TPak& pak, ui::VerifyView& view);

}  // namespace qvp::app
