#pragma once
// A read cursor over an owned copy of a content.
#include <cstddef>
#include <cstdint>

#include "base/types.h"

namespace qvp::vfs {

class TVFSFileBuffer {
 public:
  explicit TVFSFileBuffer(Buffer data) : data_(std::move(data)) {}

  std::size_t Size() const { return data_.size(); }
  std::size_t Position() const { return position_; }
  const Buffer& Data() const { return data_; }

  // Up to count bytes into destination; returns how many were delivered.
  std::size_t Read(void* destination, std::size_t count);
  // A little-endian 32-bit value and a text of a fixed length; VfsError when
  // fewer bytes remain.
  std::uint32_t ReadU32();
  AnsiString ReadText(std::size_t length);

 private:
  Buffer data_;
  std::size_t position_ = 0;
};

}  // namespace qvp::vfs
