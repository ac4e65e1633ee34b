#include "archive/decode_ahead.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "archive/lzma_block.h"
#include "archive/zlib_block.h"

namespace qvp::archive {
namespace {

// Content through the x86 filter is copied out of the window into a ring of
// no more than this: on two cores the installer stays within 40 MB of its
// peers, for a decoder a little less far ahead in programs.
constexpr std::size_t kFilteredRing = 8u * 1024 * 1024;

}  // namespace

struct DecodeAhead::Job {
  std::uint32_t Block = 0;
  const TPakBlock* Record = nullptr;
  const std::vector<std::uint64_t>* Stops = nullptr;
  // Under the lock:
  std::vector<Span> Spans;  // from Spans[Front] on: not yet taken
  std::size_t Front = 0;
  std::size_t FrontUsed = 0;   // of the first span, taken already
  std::size_t Unconsumed = 0;  // bytes of the ring the spans hold
  bool Ended = false;
  bool Dropped = false;
  StreamOutcome Outcome = StreamOutcome::Done;
  bool OutOfMemory = false;
  // The walk's own: content handed on or passed over.
  std::uint64_t Taken = 0;
};

struct DecodeAhead::Decoder {
  // The block being decoded: kept until the walk has taken what lies in its window.
  std::optional<LzmaBlock> Lzma;
  Buffer Content;  // a zlib block unpacked whole, or a ring of a filtered block's content
  std::optional<platform::Thread> Thread;
};

DecodeAhead::DecodeAhead(const std::vector<TPakBlock>& blocks, DataFiles& files, std::vector<AheadBlock> plan,
                         unsigned decoders)
    : files_(files),
      plan_(std::move(plan)),
      jobs_(plan_.size()),
      decoders_(std::min<std::size_t>(std::max(decoders, 1u), plan_.size())) {
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    jobs_[i].Block = plan_[i].Block;
    jobs_[i].Record = &blocks[plan_[i].Block];
    jobs_[i].Stops = &plan_[i].Stops;
  }
  try {
    for (Decoder& decoder : decoders_) decoder.Thread.emplace([this, &decoder] { Run(decoder); });
  } catch (...) {
    Stop();  // those started end before the error goes on
    throw;
  }
}

DecodeAhead::~DecodeAhead() { Stop(); }

void DecodeAhead::Stop() {
  {
    std::lock_guard<platform::Mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.NotifyAll();
  for (Decoder& decoder : decoders_) decoder.Thread.reset();  // waits for it
}

bool DecodeAhead::Wanted(const Job& job) const { return !stopping_ && !job.Dropped; }

DecodeAhead::Job* DecodeAhead::NextJob() {
  std::lock_guard<platform::Mutex> guard(lock_);
  if (stopping_) return nullptr;
  // Blocks the walk has gone past are not decoded at all.
  next_ = std::max(next_, head_);
  return next_ < jobs_.size() ? &jobs_[next_++] : nullptr;
}

void DecodeAhead::Run(Decoder& decoder) {
  // No exception leaves a thread: the walk raises it.
  while (Job* job = NextJob()) {
    try {
      if (job->Record->Method == BlockMethod::Zlib)
        DecodeZlib(*job, decoder);
      else
        DecodeLzma(*job, decoder);
    } catch (...) {
      // No memory for a window, a block or a span.
      End(*job, StreamOutcome::Damaged, true);
      WaitUntilTaken(*job);
    }
    decoder.Lzma.reset();
  }
}

void DecodeAhead::DecodeLzma(Job& job, Decoder& decoder) {
  const TPakBlock& b = *job.Record;
  const std::vector<std::uint64_t>& stops = *job.Stops;
  // Through the x86 filter the block is undone here as the walk undoes it,
  // stop by stop: the decoder runs ahead of a stop by the same steps, so
  // damage fails the same entry. That content is copied into a ring;
  // any other is handed on where it lies in the window, never
  // further ahead than the walk leaves room, nor across a stop in one step.
  const bool filtered = b.Method == BlockMethod::LzmaX86;
  LzmaBlock& lzma = decoder.Lzma.emplace(b, WholeBlock(*files_.File(b.DataFile), b), filtered);
  std::size_t at = 0;
  const ByteSink take = [&](const std::uint8_t* data, std::size_t n) {
    if (!filtered) return Publish(job, data, n);
    const std::size_t capacity = std::min(lzma.Window(), kFilteredRing);
    if (decoder.Content.size() < capacity) decoder.Content.resize(capacity);
    while (n > 0) {
      const std::size_t room = WaitForRoom(job, capacity, std::min(n, capacity));
      const std::size_t piece = std::min({n, room, capacity - at});
      if (room == 0) return false;
      std::copy_n(data, piece, decoder.Content.data() + at);
      if (!Publish(job, decoder.Content.data() + at, piece)) return false;
      at = (at + piece) % capacity;
      data += piece;
      n -= piece;
    }
    return true;
  };
  StreamOutcome outcome = StreamOutcome::Done;
  std::size_t stop = 0;
  while (outcome == StreamOutcome::Done && lzma.Emitted() < b.OrigSize) {
    while (stop < stops.size() && stops[stop] <= lzma.Emitted()) ++stop;
    std::uint64_t target = stop < stops.size() ? stops[stop] : b.OrigSize;
    if (!filtered) {
      // Before its properties are read the window's size is not known, but
      // it holds at least this much (or the whole content).
      const std::size_t window = lzma.Window();
      const std::size_t room = window == 0 ? 4096 : WaitForRoom(job, window, std::min(window, kStreamChunk));
      if (room == 0) break;
      target = std::min<std::uint64_t>(target, lzma.Emitted() + std::min(room, kStreamChunk));
    }
    outcome = lzma.ReadTo(target, take);
  }
  End(job, outcome);
  WaitUntilTaken(job);
}

// Unpacked whole before the walk takes any of it, as the walk's own reading
// does: a damaged zlib block gives none of its entries.
void DecodeAhead::DecodeZlib(Job& job, Decoder& decoder) {
  const TPakBlock& b = *job.Record;
  const StreamOutcome outcome = UnpackZlibBlock(b, WholeBlock(*files_.File(b.DataFile), b), decoder.Content)
                                    ? StreamOutcome::Done
                                    : StreamOutcome::Damaged;
  bool published = true;
  for (std::size_t at = 0; outcome == StreamOutcome::Done && published && at < decoder.Content.size();
       at += kStreamChunk)
    published =
        Publish(job, decoder.Content.data() + at, std::min(kStreamChunk, decoder.Content.size() - at));
  End(job, outcome);
  WaitUntilTaken(job);
}

std::size_t DecodeAhead::WaitForRoom(Job& job, std::size_t capacity, std::size_t want) {
  std::unique_lock<platform::Mutex> lock(lock_);
  changed_.Wait(lock, [&] { return !Wanted(job) || job.Unconsumed + want <= capacity; });
  return Wanted(job) ? capacity - job.Unconsumed : 0;
}

bool DecodeAhead::Publish(Job& job, const std::uint8_t* data, std::size_t size) {
  {
    std::lock_guard<platform::Mutex> guard(lock_);
    if (!Wanted(job)) return false;
    job.Spans.push_back({data, size});
    job.Unconsumed += size;
  }
  changed_.NotifyAll();
  return true;
}

void DecodeAhead::End(Job& job, StreamOutcome outcome, bool outOfMemory) {
  {
    std::lock_guard<platform::Mutex> guard(lock_);
    job.Ended = true;
    job.Outcome = outcome;
    job.OutOfMemory = outOfMemory;
  }
  changed_.NotifyAll();
}

void DecodeAhead::WaitUntilTaken(Job& job) {
  std::unique_lock<platform::Mutex> lock(lock_);
  changed_.Wait(lock, [&] { return !Wanted(job) || job.Unconsumed == 0; });
}

bool DecodeAhead::Front(Job& job, Span& span) {
  std::unique_lock<platform::Mutex> lock(lock_);
  changed_.Wait(lock, [&] { return job.Front < job.Spans.size() || job.Ended; });
  if (job.Front == job.Spans.size()) return false;
  // A copy: the list grows while the walk takes it.
  span = {job.Spans[job.Front].Data + job.FrontUsed, job.Spans[job.Front].Size - job.FrontUsed};
  return true;
}

void DecodeAhead::Release(Job& job, std::size_t size) {
  {
    std::lock_guard<platform::Mutex> guard(lock_);
    job.FrontUsed += size;
    job.Unconsumed -= size;
    if (job.FrontUsed == job.Spans[job.Front].Size) {
      job.FrontUsed = 0;
      if (++job.Front == job.Spans.size()) {
        job.Spans.clear();
        job.Front = 0;
      }
    }
  }
  changed_.NotifyAll();
}

DecodeAhead::Result DecodeAhead::Read(std::uint32_t block, std::uint64_t offset, std::uint64_t length,
                                      const ByteSink& sink) {
  Job* found = nullptr;
  {
    std::lock_guard<platform::Mutex> guard(lock_);
    std::size_t j = head_;
    while (j < jobs_.size() && jobs_[j].Block < block) ++j;
    if (j == jobs_.size() || jobs_[j].Block != block || jobs_[j].Taken > offset) return Result::NotAhead;
    // Blocks before it are given up: their decoders go on to later ones.
    for (std::size_t k = head_; k < j; ++k) jobs_[k].Dropped = true;
    head_ = j;
    found = &jobs_[j];
  }
  changed_.NotifyAll();
  Job& job = *found;
  const std::uint64_t target = offset + length;
  bool sinkFailed = false;
  // Content before offset is passed over.
  const auto route = [&](const std::uint8_t* data, std::size_t n) {
    const std::uint64_t at = job.Taken;
    job.Taken += n;
    if (at + n <= offset) return true;
    const std::size_t skip = at < offset ? static_cast<std::size_t>(offset - at) : 0;
    sinkFailed = !sink(data + skip, n - skip);
    return !sinkFailed;
  };
  const auto ended = [&] {
    std::lock_guard<platform::Mutex> guard(lock_);
    if (job.OutOfMemory) throw std::bad_alloc();
    return job.Outcome == StreamOutcome::Done ? Result::Done : Result::Damaged;
  };
  while (job.Taken < target) {
    Span span{};
    if (!Front(job, span)) {
      const Result outcome = ended();
      return outcome == Result::Done ? Result::Damaged : outcome;  // Done, yet short: cannot be
    }
    const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(span.Size, target - job.Taken));
    route(span.Data, used);
    Release(job, used);
    if (sinkFailed) return Result::SinkFailed;
  }
  if (job.Taken < job.Record->OrigSize) return Result::Done;
  // At the block's end: whether the stream ended there and the stored bytes match.
  {
    std::unique_lock<platform::Mutex> lock(lock_);
    changed_.Wait(lock, [&] { return job.Ended; });
  }
  return ended();
}

}  // namespace qvp::archive
