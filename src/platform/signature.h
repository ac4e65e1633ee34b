#pragma once
// Authenticode signatures of program files: whether a file is signed, whether
// its signature holds for its bytes, and by whom. Only Windows signs files;
// on the host every file reads as unsigned.
#include "base/types.h"

namespace qvp::platform {

struct FileSignature {
  enum class State {
    Unsigned,  // no signature at all
    Holds,     // the signature matches the file's bytes (whether its root is trusted is not asked)
    Broken,    // a signature that does not match the bytes, or is malformed or distrusted
  };
  State Check = State::Unsigned;
  Buffer Signer;  // the signing certificate as encoded (DER), when the signature holds
};

FileSignature ReadFileSignature(const AnsiString& path);

}  // namespace qvp::platform
