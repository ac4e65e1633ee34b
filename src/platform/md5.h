#pragma once
// MD5 through the system's cryptography service (CryptoAPI on Windows,
// libcrypto on the host). Used for the digest a VFS archive carries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qvp::platform {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
 public:
  // Acquires the service; Ready() says whether that worked.
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  bool Ready() const;
  // Feeds bytes; false when the service refuses them.
  bool Update(const void* data, std::size_t size);
  // The value of everything fed; false when it cannot be read.
  bool Final(Md5Digest& digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qvp::platform
