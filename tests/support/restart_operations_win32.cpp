// The system keeps the list as pairs of NT names in one multi-string value;
// a target to be replaced carries a leading "!".
#include <windows.h>

#include "platform/win32/wide.h"
#include "support/restart_operations.h"

namespace qvp::test {

namespace {

constexpr wchar_t kKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kValue[] = L"PendingFileRenameOperations";

// Asks for the size first, then for the data. A value that is absent or cannot be read gives no
// names, the same as an empty list.
std::vector<std::wstring> ReadNames() {
  std::vector<std::wstring> names;
  DWORD size = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0)
    return names;
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, nullptr, data.data(), &size) !=
      ERROR_SUCCESS)
    return names;
  // The size is in bytes, and the second call set it to what it delivered; the spare characters
  // go.
  data.resize(size / sizeof(wchar_t));
  // Pairs, each name ended by a NUL; an empty target is an empty name.
  for (std::size_t pos = 0; pos < data.size();) {
    // A deletion of s is stored as s and three NULs: this loop finds s and two empty names, and
    // dropping the odd one leaves the pair of s and an empty target.
    const std::size_t end = data.find(L'\0', pos);
    if (end == std::wstring::npos) break;
    names.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
  while (!names.empty() && names.size() % 2 != 0) names.pop_back();  // the list's closing NUL
  return names;
}

AnsiString Plain(std::wstring name) {
  if (!name.empty() && name[0] == L'!') name.erase(0, 1);
  if (name.rfind(L"\\??\\", 0) == 0) name.erase(0, 4);
  return platform::win32::FromWide(name);
}

}  // namespace

std::vector<RestartOperation> RestartOperations() {
  const std::vector<std::wstring> names = ReadNames();
  std::vector<RestartOperation> operations;
  for (std::size_t i = 0; i + 1 < names.size(); i += 2)
    operations.push_back({Plain(names[i]), Plain(names[i + 1])});
  return operations;
}

void ForgetRestartOperationsBelow(const AnsiString& folder) {
  const std::vector<std::wstring> names = ReadNames();
  // Plain names serve for the comparison alone; the raw ones are written back, so the remaining
  // operations keep their prefixes and "!".
  std::wstring kept;
  for (std::size_t i = 0; i + 1 < names.size(); i += 2)
    if (!SourceBelow({Plain(names[i]), Plain(names[i + 1])}, folder))
      kept += names[i] + L'\0' + names[i + 1] + L'\0';
  // A multi-string ends with one more NUL after its last name.
  kept += L'\0';
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  ::RegSetValueExW(key, kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                   static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

}  // namespace qvp::test
