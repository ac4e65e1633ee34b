/*
 * Builds an empty archive in memory, header first and then zeroed tables, and writes it whole.
 */
#include "vfs/create.h"

#include "platform/file.h"
#include "vfs/format.h"

namespace qvp::vfs {

bool CreateVfsArchive(const AnsiString& path, const NewArchive& layout) {
  TVFSHeader header;
  header.Signature = {'Q', 'V', 'F', 'S'};
  header.BlockSize = layout.BlockSize;
  header.BlockCount = layout.BlockCount;
  header.RootCount = layout.RootCount;
  header.InfoText = layout.InfoText.substr(0, kInfoTextSize);
  Buffer bytes;
  ByteWriter writer(bytes);
  EncodeFixedHeader(writer, header);
  EncodeInfo(writer, header);
  // Zero bytes suffice because NextBlock 0 means free; the defaults add 1024 * 8 + 64 * 88 = 13824
  // bytes.
  bytes.resize(bytes.size() + static_cast<std::size_t>(layout.BlockCount) * kBlockEntrySize +
                   static_cast<std::size_t>(layout.RootCount) * kRecordSize,
               0);
  return platform::WriteWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace qvp::vfs
