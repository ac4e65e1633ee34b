/*
 * Lets the host's write permission bits play the read-only attribute: IsReadOnly wants all three
 * clear, and both setters read the current mode first so that the other permission bits survive.
 */
#include "platform/attributes.h"

#include <sys/stat.h>

#include "platform/host/host_paths.h"

namespace qvp::platform {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool Mode(const AnsiString& path, mode_t& mode) {
  struct stat st;
  if (::stat(host::MapPath(path).c_str(), &st) != 0) return false;
  mode = st.st_mode & 07777;
  return true;
}

}  // namespace

// A file nobody may write stands for the Windows read-only attribute.
bool IsReadOnly(const AnsiString& path) {
  mode_t mode = 0;
  return Mode(path, mode) && (mode & kWriteBits) == 0;
}

bool ClearReadOnly(const AnsiString& path) {
  mode_t mode = 0;
  // Only the owner's bit comes back, so 0444 becomes 0644.
  return Mode(path, mode) && ::chmod(host::MapPath(path).c_str(), mode | S_IWUSR) == 0;
}

bool SetReadOnly(const AnsiString& path) {
  mode_t mode = 0;
  // Mode 0664 becomes 0444.
  return Mode(path, mode) && ::chmod(host::MapPath(path).c_str(), mode & ~kWriteBits) == 0;
}

}  // namespace qvp::platform
