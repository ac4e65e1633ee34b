#include "platform/registry.h"

namespace qvp::platform {

const char* RegRootName(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RegRoot::CurrentUser:
      return "HKEY_CURRENT_USER";
    case RegRoot::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RegRoot::Users:
      return "HKEY_USERS";
    case RegRoot::CurrentConfig:
      return "HKEY_CURRENT_CONFIG";
  }
  return "";
}

}  // namespace qvp::platform
