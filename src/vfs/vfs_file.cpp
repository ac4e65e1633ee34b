#include "vfs/vfs_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "platform/file.h"
#include "platform/md5.h"

namespace qvp::vfs {
namespace {

// The used-block count comes from the file and may hold anything, a stale
// value left by a run that never saved included: it moves on modulo 2^32, as
// the stored field does, and never overflows.
std::int32_t MoveCount(std::int32_t count, std::int64_t delta) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + static_cast<std::uint32_t>(delta));
}

constexpr std::size_t kDigestPiece = 262144;
// Blocks written in one go: bounds the buffer a long run of blocks needs.
constexpr std::size_t kWriteRunBytes = 4u * 1024 * 1024;
// Table entries this close together go into one write, the ones between rewritten as they are.
constexpr std::int32_t kTableGap = 64;

}  // namespace

TVFSFile::TVFSFile()
    : tree_(std::make_unique<TVFSTree>(*this)), hashFile_(std::make_unique<TVFSHashFile>(*this)) {}

TVFSFile::~TVFSFile() = default;

void TVFSFile::Open(const AnsiString& path, bool treeMode, const Progress& progress) {
  OpenWith(path, treeMode, true, progress);
}

void TVFSFile::OpenForReading(const AnsiString& path, bool treeMode) { OpenWith(path, treeMode, false, {}); }

void TVFSFile::Refuse(const std::string& why) const {
  // While opening, Open itself names the archive; later the message has to.
  throw VfsError(opening_ ? why : "The VFS archive " + path_ + " is damaged: " + why);
}

void TVFSFile::OpenWith(const AnsiString& path, bool treeMode, bool writable, const Progress& progress) {
  Close();
  path_ = path;
  treeMode_ = treeMode;
  // Close does not touch this flag, so after a refused opening ReadError still tells a failed open
  // or read from contents that made no sense.
  readError_ = false;
  bytesRead_ = 0;
  if (progress) progress(0, 100);
  opening_ = true;
  file_ = platform::File::Open(path, writable ? platform::FileAccess::ReadWrite : platform::FileAccess::Read,
                               platform::FileShare::Shared, platform::FileCreation::OpenExisting);
  if (!file_) {
    readError_ = true;
    opening_ = false;
    throw VfsError("The VFS archive " + path + " cannot be opened");
  }
  try {
    const std::int64_t length = file_->Length();
    if (length < 0) Refuse("its length cannot be read");
    const auto fileLength = static_cast<std::uint64_t>(length);
    const std::string context = "The VFS archive " + path;

    Buffer start(48);
    ReadExactly(0, start.data(), start.size(), "the header");
    ByteReader startReader(start, context);
    DecodeHeaderStart(startReader, header_);
    const auto blocks = static_cast<std::uint64_t>(header_.BlockCount);
    // Checked against the file length before the tables are allocated, so a damaged count cannot
    // ask for a buffer larger than the file itself.
    const std::uint64_t metadataEnd = header_.TableOffset() + blocks * kBlockEntrySize +
                                      static_cast<std::uint64_t>(header_.RootCount) * kRecordSize;
    if (metadataEnd > fileLength)
      Refuse("it is cut short: its tables end at byte " + std::to_string(metadataEnd) + " of " +
             std::to_string(fileLength));

    Buffer info(static_cast<std::size_t>(header_.InfoSize) + 4);
    ReadExactly(48, info.data(), info.size(), "the information block");
    ByteReader infoReader(info, context);
    DecodeHeaderRest(infoReader, header_);
    // Reads so far ran without a gap from byte 0, so the bytes read equal the offset of the table:
    // with an InfoSize of 100 that is 48 + 104 = 152. Another read placed above this line would
    // shift each later offset.
    tableStart_ = bytesRead_;
    const std::int64_t total = static_cast<std::int64_t>(header_.RootCount) + header_.BlockCount;
    if (progress) progress(0, total);

    Buffer tables(static_cast<std::size_t>(metadataEnd - tableStart_));
    ReadExactly(tableStart_, tables.data(), tables.size(), "the block table and root directory");
    ByteReader reader(tables, context);
    table_.reserve(static_cast<std::size_t>(blocks));
    // Rounded up to whole 64-bit words: 65 blocks take two. The spare bits stay 0, so NextFree
    // cannot return a block beyond the table.
    freeBits_.assign((static_cast<std::size_t>(blocks) + 63) / 64, 0);
    for (std::int32_t i = 0; i < header_.BlockCount; ++i) {
      table_.push_back(DecodeBlockEntry(reader));
      if (table_.back().Free()) {
        ++freeBlocks_;
        MarkFree(i, true);
      }
      if (progress) progress(i + 1, total);
    }
    tree_->Clear();
    rootStart_ = tableStart_ + blocks * kBlockEntrySize;
    roots_.reserve(header_.RootCount);
    for (std::uint32_t slot = 0; slot < header_.RootCount; ++slot) {
      roots_.push_back(DecodeRecord(reader));
      if (progress) progress(header_.BlockCount + static_cast<std::int64_t>(slot), total);
    }
    // Entries are added once the array stands: they refer to its records.
    for (std::uint32_t slot = 0; slot < header_.RootCount; ++slot)
      if (!roots_[slot].Name.empty())
        tree_->AddEntry(&roots_[slot], nullptr, -1, static_cast<std::int32_t>(slot));
    dataStart_ = rootStart_ + static_cast<std::uint64_t>(header_.RootCount) * kRecordSize;

    if (treeMode) {
      // Reclaiming needs the tree to know which blocks are reached, so an opening with just the
      // hash index leaves unreached blocks in use.
      const std::vector<bool> reached = tree_->LoadSubtrees();
      if (writable) TakeBackUnreached(reached);
    } else
      hashFile_->Load();
    opening_ = false;
  } catch (const Error& e) {
    opening_ = false;
    Close();
    path_ = path;
    throw VfsError("The VFS archive " + path + " cannot be used, and was left as it was: " + e.what());
  }
}

void TVFSFile::TakeBackUnreached(const std::vector<bool>& reached) {
  // Blocks marked in use that no chain reaches were written by an update
  // that stopped before its change was made, or whose old blocks were never
  // freed: nothing refers to them, so they are free again.
  std::vector<std::int32_t> unreached;
  for (std::size_t b = 0; b < table_.size(); ++b) {
    if (table_[b].Free() || reached[b]) continue;
    table_[b] = {};
    MarkFree(static_cast<std::int32_t>(b), true);
    ++freeBlocks_;
    unreached.push_back(static_cast<std::int32_t>(b));
  }
  if (unreached.empty()) return;
  freeCursor_ = std::min(freeCursor_, unreached.front());
  header_.UsedBlocks = MoveCount(header_.UsedBlocks, -static_cast<std::int64_t>(unreached.size()));
  try {
    WriteTableEntries(unreached);
    freedOnOpening_ = true;
  } catch (const VfsError&) {
    // Still unreached in the file: the next opening frees them again.
  }
}

void TVFSFile::ReadExactly(std::uint64_t offset, void* data, std::size_t size, const char* what) {
  if (!file_ || !file_->Seek(static_cast<std::int64_t>(offset))) {
    readError_ = true;
    Refuse(std::string("it cannot be read at ") + what);
  }
  const std::size_t got = file_->Read(data, size);
  bytesRead_ += got;
  if (got != size) {
    readError_ = true;
    Refuse(std::string("it ends inside ") + what + " (offset " + std::to_string(offset) + ", " +
           std::to_string(got) + " of " + std::to_string(size) + " bytes)");
  }
}

void TVFSFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (!file_ || !file_->Seek(static_cast<std::int64_t>(offset)) || file_->Write(data, size) != size)
    throw VfsError("The VFS archive " + path_ + " cannot be written at offset " + std::to_string(offset));
}

std::uint64_t TVFSFile::BlockOffset(std::int32_t block) const {
  return dataStart_ + static_cast<std::uint64_t>(block) * header_.BlockSize;
}

std::int64_t TVFSFile::BlocksFor(std::uint64_t length) const {
  // Even empty content owns a block, because Chain refuses an entry without a first block.
  // Otherwise the length is rounded up: with 512-byte blocks, 512 bytes take one and 513 take two.
  if (length == 0) return 1;
  return static_cast<std::int64_t>((length + header_.BlockSize - 1) / header_.BlockSize);
}

void TVFSFile::RequireFreeBlocks(std::int64_t needed) const {
  if (needed > freeBlocks_)
    throw VfsError("The VFS archive " + path_ + " is full (archive full): " + std::to_string(needed) +
                   " blocks are needed and " + std::to_string(freeBlocks_) + " are free");
}

// Follows the 1-based numbers stored in the table and returns them less one. Each number is
// checked before it is used as an index, so a damaged table raises an error instead of reading
// outside table_.
std::vector<std::int32_t> TVFSFile::Chain(const TVFSEntry& entry) const {
  std::vector<std::int32_t> chain;
  std::int32_t block = entry.FirstBlock;
  if (block < 1 || block > header_.BlockCount)
    Refuse("the chain of \"" + entry.Name + "\" starts at block " + std::to_string(block) +
           ", outside the block table");
  for (;;) {
    const TBlockEntry& e = table_[static_cast<std::size_t>(block - 1)];
    if (e.Free())
      Refuse("the chain of \"" + entry.Name + "\" runs into the free block " + std::to_string(block));
    chain.push_back(block - 1);
    // A chain without repeats cannot be longer than the table, so the fifth step in a table of
    // four blocks proves a loop.
    if (chain.size() > table_.size()) Refuse("the chain of \"" + entry.Name + "\" loops");
    if (e.NextBlock == -1) break;
    if (e.NextBlock < 1 || e.NextBlock > header_.BlockCount)
      Refuse("the chain of \"" + entry.Name + "\" leaves the block table at block " + std::to_string(block));
    block = e.NextBlock;
  }
  return chain;
}

std::optional<TVFSFileBuffer> TVFSFile::ReadContent(const TVFSEntry& entry) {
  if (entry.StoredSize <= 0) return std::nullopt;
  const std::vector<std::int32_t> chain = Chain(entry);
  const auto stored = static_cast<std::uint64_t>(entry.StoredSize);
  if (chain.size() * static_cast<std::uint64_t>(header_.BlockSize) < stored)
    Refuse("the chain of \"" + entry.Name + "\" is shorter than its " + std::to_string(stored) + " bytes");
  // Nothing is allocated for bytes the file does not have: every block read must lie inside it.
  const std::int64_t fileLength = file_ ? file_->Length() : -1;
  for (std::uint64_t i = 0, left = stored; left > 0; ++i) {
    // The last block needs just the bytes in use: 1000 bytes in 512-byte blocks ask for 488 from
    // the second, so the file may end inside it.
    const std::uint64_t n = std::min<std::uint64_t>(left, header_.BlockSize);
    if (fileLength < 0 ||
        BlockOffset(chain[static_cast<std::size_t>(i)]) + n > static_cast<std::uint64_t>(fileLength))
      Refuse("the content of \"" + entry.Name + "\" lies beyond the end of the file");
    left -= n;
  }
  Buffer data(static_cast<std::size_t>(stored));
  std::size_t done = 0;
  std::size_t i = 0;
  while (done < data.size()) {
    // Consecutive blocks are read in one go.
    std::size_t run = 1;
    // With 512-byte blocks, chain 4, 5, 6, 9 and 1800 bytes, the first run is 1536 bytes from
    // three blocks and the second 264 from block 9. The byte test stops a run once it covers the
    // content, even if the chain goes on.
    while (i + run < chain.size() && chain[i + run] == chain[i] + static_cast<std::int32_t>(run) &&
           run * header_.BlockSize < data.size() - done)
      ++run;
    const std::size_t n = std::min<std::size_t>(run * header_.BlockSize, data.size() - done);
    ReadExactly(BlockOffset(chain[i]), data.data() + done, n, "a content");
    done += n;
    i += run;
  }
  return TVFSFileBuffer(std::move(data));
}

// Changes the bit and nothing else; the caller keeps table_, freeBlocks_ and freeCursor_ in step.
// Block 70 is bit 6 of word 1.
void TVFSFile::MarkFree(std::int32_t block, bool free) {
  const std::uint64_t bit = std::uint64_t{1} << (block % 64);
  std::uint64_t& word = freeBits_[static_cast<std::size_t>(block / 64)];
  word = free ? word | bit : word & ~bit;
}

std::int32_t TVFSFile::NextFree(std::int32_t from) const {
  if (from < 0 || static_cast<std::size_t>(from) >= table_.size()) return -1;
  auto index = static_cast<std::size_t>(from / 64);
  // The mask hides blocks below the start. From 71 with blocks 70 and 130 free, word 1 comes out
  // empty, and bit 2 of word 2 gives 2 * 64 + 2 = 130.
  std::uint64_t word = freeBits_[index] & (~std::uint64_t{0} << (from % 64));
  while (word == 0) {
    if (++index == freeBits_.size()) return -1;
    word = freeBits_[index];
  }
  return static_cast<std::int32_t>(index * 64 + static_cast<std::size_t>(std::countr_zero(word)));
}

std::int32_t TVFSFile::FindFreeBlock(bool skipFirst) const {
  const std::int32_t first = NextFree(freeCursor_);
  return skipFirst && first != -1 ? NextFree(first + 1) : first;
}

void TVFSFile::WriteBlocks(const std::vector<std::int32_t>& chain, const std::uint8_t* data,
                           std::size_t length) {
  const std::size_t blockSize = header_.BlockSize;
  const auto count = std::min<std::size_t>(chain.size(), static_cast<std::size_t>(BlocksFor(length)));
  // At least one block per run, even if a single block is larger than the limit; 512-byte blocks
  // give runs of up to 8192.
  const std::size_t maxRun = std::max<std::size_t>(1, kWriteRunBytes / blockSize);
  Buffer run;
  std::size_t i = 0;
  while (i < count) {
    std::size_t n = 1;
    while (i + n < count && n < maxRun && chain[i + n] == chain[i] + static_cast<std::int32_t>(n)) ++n;
    // Zeroed first, so null data writes zeros and a tail is padded: 700 bytes in two 512-byte
    // blocks leave 324 zeros.
    run.assign(n * blockSize, 0);
    const std::size_t from = i * blockSize;
    if (from < length && data) std::memcpy(run.data(), data + from, std::min(run.size(), length - from));
    WriteAt(BlockOffset(chain[i]), run.data(), run.size());
    i += n;
  }
}

void TVFSFile::WriteTableEntries(const std::vector<std::int32_t>& blocks) {
  std::vector<std::int32_t> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  Buffer bytes;
  std::size_t i = 0;
  while (i < sorted.size()) {
    // Blocks 3, 10 and 200 give two writes, entries 3 to 10 and entry 200. Entries 4 to 9 are
    // encoded from table_, so it has to be up to date before this is called.
    std::size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] - sorted[j] <= kTableGap) ++j;
    bytes.clear();
    ByteWriter writer(bytes);
    for (std::int32_t b = sorted[i]; b <= sorted[j]; ++b)
      EncodeBlockEntry(writer, table_[static_cast<std::size_t>(b)]);
    WriteAt(tableStart_ + static_cast<std::uint64_t>(sorted[i]) * kBlockEntrySize, bytes.data(),
            bytes.size());
    i = j + 1;
  }
}

void TVFSFile::WriteFile(TVFSEntry& entry, const std::uint8_t* data, std::size_t length) {
  if (length == 0 && data) throw VfsError("WriteFile: Error Buffer is Assigned but size is 0");
  // StoredSize is a signed 32-bit field, which sets this limit.
  if (length > 0x7FFFFFFFu) throw VfsError("\"" + entry.Name + "\" is too large for a VFS archive");
  const std::int64_t needed = BlocksFor(length);
  // Raised before anything changes. It also guarantees that the search below finds the full number
  // of blocks, so chain is complete and not empty.
  RequireFreeBlocks(needed);
  // The lowest free blocks, in order: the ones a search from block 1 would find.
  std::vector<std::int32_t> chain;
  chain.reserve(static_cast<std::size_t>(needed));
  for (std::int32_t b = NextFree(freeCursor_); b != -1 && chain.size() < static_cast<std::size_t>(needed);
       b = NextFree(b + 1))
    chain.push_back(b);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // NextBlock is stored 1-based with -1 as the end: for chain 2, 5 entry 2 gets 6 and entry 5
    // gets -1.
    table_[static_cast<std::size_t>(chain[i])] = {1, i + 1 < chain.size() ? chain[i + 1] + 1 : -1};
    MarkFree(chain[i], false);
  }
  // The chain took each free block from the old cursor up to its last one, so nothing free remains
  // below this point.
  freeCursor_ = chain.back() + 1;
  freeBlocks_ -= needed;
  header_.UsedBlocks = MoveCount(header_.UsedBlocks, needed);
  try {
    // The data goes first, so that no table entry ever leads to blocks not yet written.
    WriteBlocks(chain, data, length);
    WriteTableEntries(chain);
  } catch (const VfsError&) {
    // Nothing refers to the blocks yet: they are free again (in the file too, where it can still be written).
    try {
      // ReleaseBlocks puts memory right before it writes, so the blocks are free here even if that
      // write fails too; the caller gets the first error.
      ReleaseBlocks(chain);
    } catch (const VfsError&) {
    }
    throw;
  }
  // Set last, so a failed write leaves the entry on its old chain. The caller still has to write
  // the record, and needs the old FirstBlock to free the old chain.
  entry.FirstBlock = chain.front() + 1;
  entry.StoredSize = static_cast<std::int32_t>(length);
  entry.FileDate = TodayAtMidnightAsDosDate();
}

void TVFSFile::RewriteContent(TVFSEntry& entry, const std::uint8_t* data, std::size_t length) {
  entry.FileDate = TodayAtMidnightAsDosDate();
  const std::vector<std::int32_t> chain = Chain(entry);
  if (static_cast<std::int64_t>(chain.size()) < BlocksFor(length))
    throw VfsError("The chain of \"" + entry.Name + "\" cannot hold " + std::to_string(length) + " bytes");
  // Overwrites live blocks in place, so a failure midway cannot be undone as in WriteFile.
  // StoredSize is left alone; a caller with a different length has to set it.
  WriteBlocks(chain, data, length);
}

// Chain checks the whole chain first, so a damaged one raises an error before a block is freed.
void TVFSFile::FreeChain(const TVFSEntry& entry) { ReleaseBlocks(Chain(entry)); }

void TVFSFile::ReleaseBlocks(const std::vector<std::int32_t>& chain) {
  for (const std::int32_t b : chain) {
    table_[static_cast<std::size_t>(b)] = {};
    MarkFree(b, true);
    freeCursor_ = std::min(freeCursor_, b);
  }
  freeBlocks_ += static_cast<std::int64_t>(chain.size());
  header_.UsedBlocks = MoveCount(header_.UsedBlocks, -static_cast<std::int64_t>(chain.size()));
  WriteTableEntries(chain);
}

void TVFSFile::WriteRootRecord(std::uint32_t slot, const TVFSEntry& entry) {
  if (slot >= header_.RootCount) throw VfsError("Root slot " + std::to_string(slot) + " does not exist");
  Buffer bytes;
  ByteWriter writer(bytes);
  EncodeRecord(writer, entry);
  WriteAt(rootStart_ + static_cast<std::uint64_t>(slot) * kRecordSize, bytes.data(), bytes.size());
}

void TVFSFile::ZeroRootRecord(std::uint32_t slot) {
  if (slot >= header_.RootCount) throw VfsError("Root slot " + std::to_string(slot) + " does not exist");
  const Buffer zeros(kRecordSize, 0);
  WriteAt(rootStart_ + static_cast<std::uint64_t>(slot) * kRecordSize, zeros.data(), zeros.size());
}

std::optional<Md5Value> TVFSFile::ComputeDigest() {
  platform::Md5 md5;
  if (!md5.Ready() || !file_) return std::nullopt;
  const std::int64_t length = file_->Length();
  if (length < static_cast<std::int64_t>(kFixedHeaderSize)) return std::nullopt;
  Buffer piece(kDigestPiece);
  // Starts after the fixed header, which holds the digest itself, so storing the result does not
  // alter the bytes it covers. A file of 300000 bytes with a 44-byte header is read as 262144 and
  // 37812 bytes.
  for (auto offset = static_cast<std::uint64_t>(kFixedHeaderSize);
       offset < static_cast<std::uint64_t>(length);) {
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(piece.size(), static_cast<std::uint64_t>(length) - offset));
    ReadExactly(offset, piece.data(), n, "the bytes the digest covers");
    if (!md5.Update(piece.data(), n)) throw VfsError("MD5 Error");
    offset += n;
  }
  platform::Md5Digest value{};
  if (!md5.Final(value)) return std::nullopt;
  Md5Value digest{};
  std::copy(value.begin(), value.end(), digest.begin());
  return digest;
}

void TVFSFile::BeginChange() {
  if (unsure_)
    throw VfsError("The VFS archive " + path_ +
                   " takes no more changes now: a write to it failed where it may have landed in part");
  if (changed_) return;
  const AnsiString index = HashIndexPath(path_);
  if (!platform::RemoveFileOrLink(index))
    throw VfsError("The hash index " + index + " cannot be removed, so " + path_ + " was not changed");
  // Set after the removal has worked, so a failed attempt is tried again with the next change.
  changed_ = true;
}

void TVFSFile::Save(bool zeroDigest) {
  if (unsure_)
    throw VfsError(
        "The VFS archive " + path_ +
        " was not saved: a write to it failed where it may have landed in part; it is read as it is "
        "when it is next opened");
  // The count is taken from the table, whatever a run that stopped early left in the header.
  header_.UsedBlocks = static_cast<std::int32_t>(static_cast<std::int64_t>(table_.size()) - freeBlocks_);
  Buffer info;
  ByteWriter infoWriter(info);
  EncodeInfo(infoWriter, header_);
  // The information block lies in the range the digest covers, so it has to be in the file before
  // ComputeDigest reads it back.
  WriteAt(kFixedHeaderSize, info.data(), info.size());
  if (zeroDigest)
    header_.Digest = {};
  else if (const auto digest = ComputeDigest())
    header_.Digest = *digest;  // without the service the digest keeps its value
  Buffer fixed;
  ByteWriter fixedWriter(fixed);
  EncodeFixedHeader(fixedWriter, header_);
  WriteAt(0, fixed.data(), fixed.size());
  if (treeMode_)
    tree_->WriteHashIndex();
  else if (hashFile_->Loaded())
    hashFile_->Save();
}

void TVFSFile::Close() {
  changed_ = freedOnOpening_ = unsure_ = false;
  tree_->Clear();
  hashFile_->Clear();
  header_ = TVFSHeader{};
  roots_.clear();
  table_.clear();
  freeBits_.clear();
  freeCursor_ = 0;
  freeBlocks_ = 0;
  file_.reset();
}

}  // namespace qvp::vfs
