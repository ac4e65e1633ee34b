#include "builder/uninstaller_program.h"

#include <algorithm>
#include <fstream>

#include "archive/pe_image.h"
#include "base/endian.h"
#include "base/errors.h"
#include "base/text.h"
#include "builder/native_files.h"
#include "builder/version_resource.h"

namespace qvp::builder {
namespace {

constexpr std::uint32_t kIconType = 3;        // RT_ICON
constexpr std::uint32_t kGroupIconType = 14;  // RT_GROUP_ICON
constexpr std::size_t kIconDirectoryEntry = 16;
constexpr std::size_t kGroupEntry = 14;

Buffer ContentOf(const PlannedEntry& entry) {
  return entry.Source.empty() ? entry.Content : ReadNativeFile(entry.Source);
}

}  // namespace

bool WriteIconInPlace(Buffer& image, const Buffer& icon) {
  // The icon file: reserved, type 1, count, then a directory entry per picture.
  if (icon.size() < 6 + kIconDirectoryEntry || LoadLE16(icon.data() + 2) != 1 ||
      LoadLE16(icon.data() + 4) == 0)
    return false;
  const std::uint8_t* first = icon.data() + 6;
  const std::uint32_t pictureSize = LoadLE32(first + 8);
  const std::uint32_t pictureAt = LoadLE32(first + 12);
  if (pictureSize == 0 || pictureAt > icon.size() || pictureSize > icon.size() - pictureAt) return false;
  const auto group = FindResourceData(image, kGroupIconType);
  if (!group || group->Room < 6 + kGroupEntry) return false;
  // The group's first picture is the one replaced; the group then names it alone.
  const std::uint16_t id = LoadLE16(image.data() + group->DataAt + 6 + 12);
  const auto picture = FindResourceData(image, kIconType, id);
  if (!picture || pictureSize > picture->Room) return false;
  std::copy_n(icon.begin() + pictureAt, pictureSize,
              image.begin() + static_cast<std::ptrdiff_t>(picture->DataAt));
  StoreLE32(image.data() + picture->SizeFieldAt, pictureSize);
  std::uint8_t* entry = image.data() + group->DataAt;
  StoreLE16(entry + 4, 1);           // one picture
  std::copy_n(first, 8, entry + 6);  // width, height, colours, reserved, planes, bit count
  StoreLE32(entry + 6 + 8, pictureSize);
  StoreLE16(entry + 6 + 12, id);
  StoreLE32(image.data() + group->SizeFieldAt, static_cast<std::uint32_t>(6 + kGroupEntry));
  // The headers' checksum no longer holds; zero says "none", which programs accept.
  if (const auto layout = archive::ReadPeLayout(image.data(), image.size()))
    StoreLE32(image.data() + layout->ChecksumAt, 0);
  return true;
}

bool WriteUninstallerProgram(const std::filesystem::path& file, Buffer image, const archive::TSetupInfo& info,
                             const std::vector<PlannedEntry>& entries, unsigned threads) {
  bool iconWritten = true;
  std::vector<PlannedEntry> carried;
  for (const PlannedEntry& entry : entries) {
    const AnsiString upper = AsciiUpperCase(entry.Name);
    if (entry.Group != 0 || upper.rfind("UNINSTALL_", 0) != 0) continue;
    if (upper == "UNINSTALL_ICON.ICO")
      iconWritten = WriteIconInPlace(image, ContentOf(entry));
    else
      carried.push_back({entry.Name.substr(10), 0, entry.Content, entry.Source});
  }
  archive::TSetupInfo uninstalling = info;
  uninstalling.UninstallMode = 1;
  if (uninstalling.UninstallExeName.empty()) uninstalling.UninstallExeName = "Uninstall.exe";
  uninstalling.InstallDir.clear();  // the folder it lies in, whichever the installation chose
  carried.push_back({"SetupInfo", 0, Encoded(archive::EncodeSetupInfo, uninstalling), {}});
  WriteNativeFile(file, image);
  // Entry by entry, as the uninstallers installations write.
  ArchiveSettings settings;
  settings.Method = archive::Compression::Zlib;
  settings.Solid = false;
  AppendSetupArchive(file, carried, threads, settings);
  return iconWritten;
}

}  // namespace qvp::builder
