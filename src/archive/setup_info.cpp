#include "archive/setup_info.h"

#include "archive/record_string.h"
#include "base/endian.h"
#include "base/errors.h"
#include "platform/file.h"

namespace qvp::archive {

TSetupInfo DecodeSetupInfo(ByteReader& reader) {
  TSetupInfo info;
  for (AnsiString* field : {&info.SetupName, &info.SetupShortName, &info.SetupExeName, &info.UninstallExeName,
                            &info.UninstallPrefix, &info.InstallDir, &info.Changelog})
    *field = reader.Text16();
  for (TREGKEY& key : info.InstallDirRegKey) {
    key.HKEY = reader.U8("a flag byte");
    key.Path = reader.Text16();
    key.Key = reader.Text16();
  }
  info.PagesName = reader.Text16();
  info.UninstallPagesName = reader.Text16();
  info.UninstallMode = reader.U8("a flag byte");
  info.MakeUninstaller = reader.U8("a flag byte");
  if (reader.Remaining() > 0) info.PerUser = reader.U8("a flag byte");
  if (reader.Remaining() > 0) info.AllUsersShortcuts = reader.U8("a flag byte");
  return info;
}

// Any value other than 0 selects the current user, not just 1.
platform::RegRoot RegistrationRoot(const TSetupInfo& info) {
  return info.PerUser != 0 ? platform::RegRoot::CurrentUser : platform::RegRoot::LocalMachine;
}

void EncodeSetupInfo(ByteWriter& writer, const TSetupInfo& info) {
  for (const AnsiString* field :
       {&info.SetupName, &info.SetupShortName, &info.SetupExeName, &info.UninstallExeName,
        &info.UninstallPrefix, &info.InstallDir, &info.Changelog})
    AppendRecordString(writer, *field);
  for (const TREGKEY& key : info.InstallDirRegKey) {
    writer.U8(key.HKEY);
    AppendRecordString(writer, key.Path);
    AppendRecordString(writer, key.Key);
  }
  AppendRecordString(writer, info.PagesName);
  AppendRecordString(writer, info.UninstallPagesName);
  writer.U8(info.UninstallMode);
  writer.U8(info.MakeUninstaller);
  if (info.PerUser != 0 || info.AllUsersShortcuts != 0) writer.U8(info.PerUser);
  if (info.AllUsersShortcuts != 0) writer.U8(info.AllUsersShortcuts);
}

bool TSetupInfoFile::WriteSetupInfo(const AnsiString& fileName) const {
  const Buffer stored = Encoded(EncodeSetupInfo, Info);
  return platform::WriteWholeFile(fileName, stored.data(), stored.size());
}

}  // namespace qvp::archive
