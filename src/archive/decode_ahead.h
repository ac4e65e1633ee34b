#pragma once
// The packed blocks a walk in table order reads, decoded ahead of it on
// threads of their own, while the walk (one thread) takes their content in
// order. Blocks are independent streams, so each decoder takes the next block
// the walk will need and decodes it front to back into a ring of its own: an
// LZMA block into the window its decoder needs anyway (one through the x86
// filter into a ring of the window's size), a zlib block into a buffer of
// the block, as the walk itself unpacks one. The walk takes the content where it lies;
// a decoder waits while its ring is full of content the walk has not taken,
// so memory is the decoders' rings and nothing more, however large a block.
// Each block is checked as the walk's own reading checks it: the stream's
// end and the stored CRC when its content is all out, and each hash piece
// of its stored bytes as it is read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/data_files.h"
#include "archive/pak.h"
#include "archive/stored_range.h"
#include "platform/threads.h"

namespace qvp::archive {

// A block the walk will read, with the places in it where an entry ends: a
// decoder never decodes across one in one step, so damage shows in the entry
// it lies in, as when the walk decodes the block itself.
struct AheadBlock {
  std::uint32_t Block = 0;
  std::vector<std::uint64_t> Stops;  // ascending, inside the block
};

class DecodeAhead {
 public:
  // plan: the packed blocks (LZMA or zlib, each intact) in the order the walk
  // reads them; blocks: the archive's blocks, which lie in files.
  DecodeAhead(const std::vector<TPakBlock>& blocks, DataFiles& files, std::vector<AheadBlock> plan,
              unsigned decoders);
  // Stops the decoders where they are and waits for them.
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  enum class Result { Done, Damaged, SinkFailed, NotAhead };
  // Hands the block's content from offset, length bytes, to sink in pieces
  // of at most kStreamChunk, as the walk's own reading would; blocks of the
  // plan before this one are given up. NotAhead, with nothing handed on,
  // when the block is not in the plan or the walk has already passed offset
  // (a retried entry): the caller reads it itself. Raises std::bad_alloc
  // when the block's decoder had no memory for its window.
  Result Read(std::uint32_t block, std::uint64_t offset, std::uint64_t length, const ByteSink& sink);

 private:
  // Content of a block in a decoder's ring, not yet taken by the walk.
  struct Span {
    const std::uint8_t* Data;
    std::size_t Size;
  };
  struct Job;
  struct Decoder;
  void Run(Decoder& decoder);
  Job* NextJob();
  void DecodeLzma(Job& job, Decoder& decoder);
  void DecodeZlib(Job& job, Decoder& decoder);
  // Publishes content the decoder wrote into its ring; false once the walk no longer wants the block.
  bool Publish(Job& job, const std::uint8_t* data, std::size_t size);
  // Waits until a ring of capacity bytes has room for want of them; how much
  // room it has, 0 when the walk no longer wants the block.
  std::size_t WaitForRoom(Job& job, std::size_t capacity, std::size_t want);
  void End(Job& job, StreamOutcome outcome, bool outOfMemory = false);
  // Waits until the walk has taken the job's content or let go of it: then
  // the ring it lies in may be written again.
  void WaitUntilTaken(Job& job);
  // The walk's next span of the job's content, waiting for it; false once there is no more.
  bool Front(Job& job, Span& span);
  void Release(Job& job, std::size_t size);
  // Under the lock: whether the walk still wants the job's content.
  bool Wanted(const Job& job) const;

  // The decoders end and are waited for.
  void Stop();

  DataFiles& files_;
  std::vector<AheadBlock> plan_;
  std::vector<Job> jobs_;  // one per block of the plan, in order
  platform::Mutex lock_;
  platform::ConditionVariable changed_;
  std::size_t head_ = 0;  // the job the walk reads
  std::size_t next_ = 0;  // the next job a decoder takes
  bool stopping_ = false;
  std::vector<Decoder> decoders_;  // last: they end before anything they use goes
};

}  // namespace qvp::archive
