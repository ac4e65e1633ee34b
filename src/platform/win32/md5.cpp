/*
 * Computes an MD5 digest through the Windows CryptoAPI. The constructor sets up the provider and
 * hash, Update feeds data in as many calls as needed, and Final reads the digest. If setup fails,
 * Ready, Update and Final all return false.
 */
#include "platform/md5.h"

#include <windows.h>
// wincrypt.h needs the types windows.h defines.
#include <wincrypt.h>

namespace qvp::platform {

struct Md5::State {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
};

Md5::Md5() : state_(std::make_unique<State>()) {
  // A verify-only context needs no key container; the machine key set works for services too.
  if (!::CryptAcquireContextW(&state_->provider, nullptr, nullptr, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_MACHINE_KEYSET)) {
    state_->provider = 0;
    return;
  }
  if (!::CryptCreateHash(state_->provider, CALG_MD5, 0, 0, &state_->hash)) state_->hash = 0;
}

// The hash belongs to the provider, so it is destroyed first.
Md5::~Md5() {
  if (state_->hash) ::CryptDestroyHash(state_->hash);
  if (state_->provider) ::CryptReleaseContext(state_->provider, 0);
}

bool Md5::Ready() const { return state_->hash != 0; }

bool Md5::Update(const void* data, std::size_t size) {
  if (!Ready()) return false;
  const auto* bytes = static_cast<const BYTE*>(data);
  while (size > 0) {
    // CryptHashData takes a DWORD length, so larger input goes in pieces of 1 GiB.
    const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!::CryptHashData(state_->hash, bytes, piece, 0)) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

// Reading the value finishes the hash; it accepts no more data afterwards.
bool Md5::Final(Md5Digest& digest) {
  DWORD length = static_cast<DWORD>(digest.size());
  return Ready() && ::CryptGetHashParam(state_->hash, HP_HASHVAL, digest.data(), &length, 0) &&
         length == digest.size();
}

}  // namespace qvp::platform
