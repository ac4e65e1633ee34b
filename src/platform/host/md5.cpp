/*
 * Computes an MD5 digest through OpenSSL, piece by piece: construct, check Ready, Update as often
 * as needed, then Final once, since nothing here starts the context again.
 */
#include "platform/md5.h"

#include <openssl/evp.h>

namespace qvp::platform {

struct Md5::State {
  EVP_MD_CTX* context = nullptr;
};

Md5::Md5() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // A failed start leaves a null context, so Ready, Update and Final all report false.
  if (state_->context && EVP_DigestInit_ex(state_->context, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(state_->context);
    state_->context = nullptr;
  }
}

Md5::~Md5() {
  if (state_->context) EVP_MD_CTX_free(state_->context);
}

bool Md5::Ready() const { return state_->context != nullptr; }

bool Md5::Update(const void* data, std::size_t size) {
  return Ready() && EVP_DigestUpdate(state_->context, data, size) == 1;
}

bool Md5::Final(Md5Digest& digest) {
  unsigned int length = 0;
  return Ready() && EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 &&
         length == digest.size();
}

}  // namespace qvp::platform
