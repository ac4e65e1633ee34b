/*
 * Checks an archive entry by entry while a view shows the count, stopping at the first entry that
 * fails.
 */
#include "app/verification.h"

#include <string>

#include "platform/system.h"

namespace qvp::app {

constexpr std::uint32_t kMinimumVerifyDisplayMs = 500;

int VerifyArchive(archive::TPak& pak, ui::VerifyView& view) {
  const int count = pak.FileCount();
  const std::string total = std::to_string(count);
  view.SetStatus("Status: 0 out of " + total + " files verifyed");
  view.SetProgress(0, count);
  view.Repaint();
  for (int i = 0; i < count; ++i) {
    // The record is checked first, so OrigSize is read only from a record that passed. A failure
    // returns at once, without the minimum display time below.
    if (!pak.RecordIntact(i) || (pak.Entry(i)->OrigSize > 0 && !pak.VerifyEntry(i))) return i;
    view.SetStatus("Status: " + std::to_string(i + 1) + " out of " + total + " files verifyed");
    view.SetProgress(i + 1, count);
    view.Repaint();
  }
  if (view.Visible()) {
    // Nobody can read a window that flashes by.
    const std::uint32_t shown = platform::TickCount();
    while (platform::TickCount() - shown < kMinimumVerifyDisplayMs) platform::SleepMs(5);
  }
  return -1;
}

}  // namespace qvp::app
