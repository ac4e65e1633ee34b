/*
 * Converts the setup information to and from a plain run of strings and flag bytes. Nothing in the
 * block names a field, so position alone tells them apart, and EncodeSetupInfo and DecodeSetupInfo
 * must keep the same order.
 */
#include "archive/setup_info.h"

#include "archive/buffer_manager.h"
#include "archive/record_string.h"
#include "base/endian.h"
#include "base/errors.h"
#include "platform/file.h"

namespace qvp::archive {

TSetupInfo DecodeSetupInfo(const std::uint8_t* data, std::uint32_t size) {
  TBufferManager reader(data, size);
  TSetupInfo info;
  for (AnsiString* field : {&info.SetupName, &info.SetupShortName, &info.SetupExeName, &info.UninstallExeName,
                            &info.UninstallPrefix, &info.InstallDir, &info.Changelog})
    *field = reader.BufReadString();
  // All the array's places are stored, unused ones included, so the number of keys is part of the
  // format.
  for (TREGKEY& key : info.InstallDirRegKey) {
    key.HKEY = reader.BufReadByte("a flag byte");
    key.Path = reader.BufReadString();
    key.Key = reader.BufReadString();
  }
  info.PagesName = reader.BufReadString();
  info.UninstallPagesName = reader.BufReadString();
  info.UninstallMode = reader.BufReadByte("a flag byte");
  info.MakeUninstaller = reader.BufReadByte("a flag byte");
  // A block that ends here is complete and leaves PerUser at 0. The test works only because this
  // byte is the last.
  if (reader.Remaining() > 0) info.PerUser = reader.BufReadByte("a flag byte");
  return info;
}

// Any value other than 0 selects the current user, not just 1.
platform::RegRoot RegistrationRoot(const TSetupInfo& info) {
  return info.PerUser != 0 ? platform::RegRoot::CurrentUser : platform::RegRoot::LocalMachine;
}

Buffer EncodeSetupInfo(const TSetupInfo& info) {
  Buffer out;
  ByteWriter writer(out);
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
  // Left out when 0, which DecodeSetupInfo reads back as the same value.
  if (info.PerUser != 0) writer.U8(info.PerUser);
  return out;
}

bool TSetupInfoFile::WriteSetupInfo(const AnsiString& fileName) const {
  const Buffer stored = EncodeSetupInfo(Info);
  return platform::WriteWholeFile(fileName, stored.data(), stored.size());
}

}  // namespace qvp::archive
