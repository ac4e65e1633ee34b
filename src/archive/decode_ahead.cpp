#include "archive/decode_ahead.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "archive/inflater.h"
#include "archive/lzma_block.h"

namespace qvp::archive {

struct DecodeAhead::Job {
  Job(const AheadBlock& planned, const TPakBlock& record)
      : Block(planned.Block), Record(record), Stops(planned.Stops) {}
  const std::uint32_t Block;
  const TPakBlock& Record;
  const std::vector<std::uint64_t> Stops;
  // Under the lock:
  std::deque<Span> Spans;
  std::size_t FrontUsed = 0;   // of the first span, taken already
  std::size_t Unconsumed = 0;  // bytes of the ring the spans hold
  bool Ended = false;
  bool Dropped = false;
  StreamOutcome Outcome = StreamOutcome::Done;
  std::exception_ptr Error;
  // The walk's own: content handed on or passed over.
  std::uint64_t Taken = 0;
};

struct DecodeAhead::Decoder {
  Buffer Content;  // a zlib block unpacked whole, or a ring of a filtered block's content
  std::optional<platform::Thread> Thread;
};

DecodeAhead::DecodeAhead(const std::vector<TPakBlock>& blocks, DataFiles& files, std::vector<AheadBlock> plan,
                         unsigned decoders)
    : blocks_(blocks), files_(files) {
  for (const AheadBlock& planned : plan)
    jobs_.push_back(std::make_unique<Job>(planned, blocks_[planned.Block]));
  const std::size_t count = std::min<std::size_t>(std::max(decoders, 1u), jobs_.size());
  for (std::size_t i = 0; i < count; ++i) decoders_.push_back(std::make_unique<Decoder>());
  try {
    for (auto& decoder : decoders_) decoder->Thread.emplace([this, d = decoder.get()] { Run(*d); });
  } catch (...) {
    // Those started stop again; the walk reads what no decoder takes itself.
    {
      std::lock_guard<platform::Mutex> guard(lock_);
      stopping_ = true;
    }
    changed_.NotifyAll();
    throw;
  }
}

DecodeAhead::~DecodeAhead() {
  {
    std::lock_guard<platform::Mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.NotifyAll();
  for (auto& decoder : decoders_) decoder->Thread.reset();  // waits for it
}

bool DecodeAhead::Wanted(const Job& job) const { return !stopping_ && !job.Dropped; }

DecodeAhead::Job* DecodeAhead::NextJob() {
  std::lock_guard<platform::Mutex> guard(lock_);
  if (stopping_) return nullptr;
  // Blocks the walk has gone past are not decoded at all.
  next_ = std::max(next_, head_);
  return next_ < jobs_.size() ? jobs_[next_++].get() : nullptr;
}

void DecodeAhead::Run(Decoder& decoder) {
  // No exception leaves a thread: what stops a block goes to the walk, which raises it there.
  while (Job* job = NextJob()) {
    try {
      if (job->Record.Method == BlockMethod::Zlib)
        DecodeZlib(*job, decoder);
      else
        DecodeLzma(*job, decoder);
    } catch (...) {
      // Before any content was published (no memory for a window or a block).
      End(*job, StreamOutcome::Damaged, std::current_exception());
    }
  }
}

void DecodeAhead::DecodeLzma(Job& job, Decoder& decoder) {
  const TPakBlock& b = job.Record;
  const bool filtered = b.Method == BlockMethod::LzmaX86;
  LzmaBlock lzma(b, StoredRange(*files_.File(b.DataFile), b.Offset, b.StoredSize), filtered);
  StreamOutcome outcome = StreamOutcome::Done;
  try {
    if (filtered) {
      // Undone here as the walk undoes it, asked for the same stops: the
      // decoder runs ahead of a stop by the same steps, so damage fails the
      // same entry. The content is copied into a ring the size of the window.
      std::size_t at = 0;
      const auto copy = [&](const std::uint8_t* data, std::size_t n) {
        if (decoder.Content.size() < lzma.Window()) decoder.Content.resize(lzma.Window());
        const std::size_t capacity = lzma.Window();
        while (n > 0) {
          const std::size_t room = WaitForRoom(job, capacity, std::min(n, capacity));
          if (room == 0) return false;
          const std::size_t piece = std::min({n, room, capacity - at});
          std::copy_n(data, piece, decoder.Content.data() + at);
          if (!Publish(job, decoder.Content.data() + at, piece)) return false;
          at = (at + piece) % capacity;
          data += piece;
          n -= piece;
        }
        return true;
      };
      for (std::size_t stop = 0; outcome == StreamOutcome::Done && stop <= job.Stops.size(); ++stop)
        outcome = lzma.ReadTo(stop < job.Stops.size() ? job.Stops[stop] : b.OrigSize, copy);
    } else {
      // Handed on where it lies in the window, never further ahead than the
      // walk leaves room, nor across a stop in one step.
      std::size_t stop = 0;
      while (lzma.Emitted() < b.OrigSize) {
        // Before its properties are read the window's size is not known, but
        // it holds at least this much (or the whole content).
        const std::size_t window = lzma.Window();
        const std::size_t room =
            window == 0 ? 4096 : WaitForRoom(job, window, std::min(window, kStreamChunk));
        if (room == 0) {
          outcome = StreamOutcome::SinkFailed;
          break;
        }
        while (stop < job.Stops.size() && job.Stops[stop] <= lzma.Emitted()) ++stop;
        std::uint64_t target = lzma.Emitted() + std::min(room, kStreamChunk);
        if (stop < job.Stops.size()) target = std::min(target, job.Stops[stop]);
        outcome = lzma.ReadTo(target,
                              [&](const std::uint8_t* data, std::size_t n) { return Publish(job, data, n); });
        if (outcome != StreamOutcome::Done) break;
      }
    }
    End(job, outcome, nullptr);
  } catch (...) {
    End(job, StreamOutcome::Damaged, std::current_exception());
  }
  // The walk may still be taking content out of the window or the ring.
  WaitUntilTaken(job);
}

// Unpacked whole before the walk takes any of it, as the walk's own reading
// does: a damaged zlib block gives none of its entries.
void DecodeAhead::DecodeZlib(Job& job, Decoder& decoder) {
  const TPakBlock& b = job.Record;
  decoder.Content.resize(b.OrigSize);
  Inflater inflater(decoder.Content.data(), decoder.Content.size());
  StoredRange stored(*files_.File(b.DataFile), b.Offset, b.StoredSize);
  bool stopped = false;
  const bool read = stored.ReadAll([&](const std::uint8_t* data, std::size_t n) {
    {
      std::lock_guard<platform::Mutex> guard(lock_);
      stopped = !Wanted(job);
    }
    return !stopped && inflater.Feed(data, n);
  });
  StreamOutcome outcome = StreamOutcome::Damaged;
  if (stopped)
    outcome = StreamOutcome::SinkFailed;
  else if (read && stored.Matches(b.CRC) && inflater.Finished() && inflater.TotalOut() == b.OrigSize)
    outcome = StreamOutcome::Done;
  bool published = true;
  for (std::size_t at = 0; outcome == StreamOutcome::Done && published && at < decoder.Content.size();
       at += kStreamChunk)
    published =
        Publish(job, decoder.Content.data() + at, std::min(kStreamChunk, decoder.Content.size() - at));
  End(job, outcome, nullptr);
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

void DecodeAhead::End(Job& job, StreamOutcome outcome, std::exception_ptr error) {
  {
    std::lock_guard<platform::Mutex> guard(lock_);
    job.Ended = true;
    job.Outcome = outcome;
    job.Error = std::move(error);
  }
  changed_.NotifyAll();
}

void DecodeAhead::WaitUntilTaken(Job& job) {
  std::unique_lock<platform::Mutex> lock(lock_);
  changed_.Wait(lock, [&] { return !Wanted(job) || job.Unconsumed == 0; });
}

const DecodeAhead::Span* DecodeAhead::Front(Job& job) {
  std::unique_lock<platform::Mutex> lock(lock_);
  changed_.Wait(lock, [&] { return !job.Spans.empty() || job.Ended; });
  return job.Spans.empty() ? nullptr : &job.Spans.front();
}

void DecodeAhead::Release(Job& job, std::size_t size) {
  {
    std::lock_guard<platform::Mutex> guard(lock_);
    job.FrontUsed += size;
    job.Unconsumed -= size;
    if (job.FrontUsed == job.Spans.front().Size) {
      job.Spans.pop_front();
      job.FrontUsed = 0;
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
    while (j < jobs_.size() && jobs_[j]->Block < block) ++j;
    if (j == jobs_.size() || jobs_[j]->Block != block || jobs_[j]->Taken > offset) return Result::NotAhead;
    // Blocks before it are given up: their decoders go on to later ones.
    for (std::size_t k = head_; k < j; ++k) jobs_[k]->Dropped = true;
    head_ = j;
    found = jobs_[j].get();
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
    if (job.Error) std::rethrow_exception(job.Error);
    return job.Outcome == StreamOutcome::Done ? Result::Done : Result::Damaged;
  };
  while (job.Taken < target) {
    const Span* span = Front(job);
    if (!span) {
      const Result outcome = ended();
      return outcome == Result::Done ? Result::Damaged : outcome;  // Done, yet short: cannot be
    }
    const std::size_t used =
        static_cast<std::size_t>(std::min<std::uint64_t>(span->Size - job.FrontUsed, target - job.Taken));
    route(span->Data + job.FrontUsed, used);
    Release(job, used);
    if (sinkFailed) return Result::SinkFailed;
  }
  if (job.Taken < job.Record.OrigSize) return Result::Done;
  // At the block's end: whether the stream ended there and the stored bytes match.
  {
    std::unique_lock<platform::Mutex> lock(lock_);
    changed_.Wait(lock, [&] { return job.Ended; });
  }
  return ended();
}

}  // namespace qvp::archive
