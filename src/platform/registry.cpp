#include "platform/registry.h"

#include "base/text.h"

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

const char* RegRootDisplayName(int code) {
  return code >= 0 && code <= 4 ? RegRootName(static_cast<RegRoot>(code)) : "!ERROR!";
}

const char* RegRootShortName(RegRoot root) {
  switch (root) {
    case RegRoot::CurrentUser:
      return "HKCU";
    case RegRoot::ClassesRoot:
      return "HKCR";
    case RegRoot::Users:
      return "HKU";
    case RegRoot::CurrentConfig:
      return "HKCC";
    default:
      return "HKLM";
  }
}

RegRoot RegRootFromName(const AnsiString& name) {
  const AnsiString upper = AsciiUpperCase(name);
  if (upper == "HKCU") return RegRoot::CurrentUser;
  if (upper == "HKCR") return RegRoot::ClassesRoot;
  if (upper == "HKU") return RegRoot::Users;
  if (upper == "HKCC") return RegRoot::CurrentConfig;
  return RegRoot::LocalMachine;
}

}  // namespace qvp::platform
