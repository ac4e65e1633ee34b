#pragma once
// The setup information record ("SetupInfo"): titles, file names, the
// installation folder and where to find it in the registry, and whether this
// executable installs or uninstalls.
#include <array>
#include <cstdint>

#include "base/byte_reader.h"
#include "base/endian.h"
#include "base/types.h"
#include "platform/registry.h"

namespace qvp::archive {

// One registry place where an installed product's folder may be found.
struct TREGKEY {
  std::uint8_t HKEY = 0;  // root code: 0 HKLM, 1 HKCU, 2 HKCR, 3 HKU, 4 HKCC
  AnsiString Path;        // key below the root
  AnsiString Key;         // value name; empty = record not in use

  bool operator==(const TREGKEY&) const = default;
};

constexpr std::size_t kInstallDirRegKeys = 5;

struct TSetupInfo {
  AnsiString SetupName;
  AnsiString SetupShortName;
  AnsiString SetupExeName;
  AnsiString UninstallExeName;
  AnsiString UninstallPrefix;
  AnsiString InstallDir;  // the stored default; the folder a run uses is engine::TSetupRun::InstallFolder
  AnsiString Changelog;
  std::array<TREGKEY, kInstallDirRegKeys> InstallDirRegKey;
  AnsiString PagesName;
  AnsiString UninstallPagesName;
  std::uint8_t UninstallMode = 0;    // 1 = this executable is an uninstaller
  std::uint8_t MakeUninstaller = 0;  // 1 = an installation ends by writing the uninstaller
  // 1 = installs for the user who runs it, without elevation: folders,
  // registration and registry values of that user. Stored only when 1, so
  // that other setups keep their bytes.
  std::uint8_t PerUser = 0;
  // 1 = an administrator's installation puts "$SMPROGRAMS" and "$DESKTOP" in
  // the Start menu and desktop every user shares. Stored only when 1, after
  // PerUser, which is then stored too.
  std::uint8_t AllUsersShortcuts = 0;

  bool operator==(const TSetupInfo&) const = default;
};

// Where what a setup registers lies: HKEY_LOCAL_MACHINE, or
// HKEY_CURRENT_USER for a setup for one user, which cannot write the machine's.
platform::RegRoot RegistrationRoot(const TSetupInfo& info);

// The stored form, item after item with no header; FormatError when the block
// ends inside a value.
TSetupInfo DecodeSetupInfo(ByteReader& reader);
void EncodeSetupInfo(ByteWriter& writer, const TSetupInfo& info);

// The process's setup information: empty until start-up reads it.
class TSetupInfoFile {
 public:
  TSetupInfo Info;

  TSetupInfo& ReadSetupInfo(const std::uint8_t* data, std::uint32_t size) {
    ByteReader reader(data, size);
    Info = DecodeSetupInfo(reader);
    return Info;
  }
  // Creates or truncates the file and writes the stored form; false when that failed.
  bool WriteSetupInfo(const AnsiString& fileName) const;
};

}  // namespace qvp::archive
