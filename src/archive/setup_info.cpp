#include "archive/setup_info.h"

#include "archive/buffer_manager.h"
#include "archive/record_string.h"
#include "base/endian.h"
#include "base/errors.h"
#include "platform/file.h"

namespace qvp::archive {
namespace {

std::uint8_t ReadByte(TBufferManager& reader) {
  if (reader.Remaining() < 1) throw FormatError("Setup information ends inside a flag byte");
  std::uint8_t value = 0;
  reader.ReadInto(1, &value);
  return value;
}

}  // namespace

TSetupInfo DecodeSetupInfo(const std::uint8_t* data, std::uint32_t size) {
  TBufferManager reader(data, size);
  TSetupInfo info;
  for (AnsiString* field : {&info.SetupName, &info.SetupShortName, &info.SetupExeName,
                            &info.UninstallExeName, &info.UninstallPrefix, &info.InstallDir,
                            &info.Changelog})
    *field = reader.BufReadString();
  for (TREGKEY& key : info.InstallDirRegKey) {
    key.HKEY = ReadByte(reader);
    key.Path = reader.BufReadString();
    key.Key = reader.BufReadString();
  }
  info.PagesName = reader.BufReadString();
  info.UninstallPagesName = reader.BufReadString();
  info.UninstallMode = ReadByte(reader);
  info.MakeUninstaller = ReadByte(reader);
  return info;
}

Buffer EncodeSetupInfo(const TSetupInfo& info) {
  Buffer out;
  ByteWriter writer(out);
  for (const AnsiString* field : {&info.SetupName, &info.SetupShortName, &info.SetupExeName,
                                  &info.UninstallExeName, &info.UninstallPrefix, &info.InstallDir,
                                  &info.Changelog})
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
  return out;
}

bool TSetupInfoFile::WriteSetupInfo(const AnsiString& fileName) const {
  const Buffer stored = EncodeSetupInfo(Info);
  auto file = platform::File::Open(fileName, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive,
                                   platform::FileCreation::CreateAlways);
  return file && file->Write(stored.data(), stored.size()) == stored.size();
}

}  // namespace qvp::archive
