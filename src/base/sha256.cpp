/*
 * Computes SHA-256 over 64-byte blocks, with the processor's SHA instructions where they exist and
 * in plain C++ elsewhere. Update passes whole blocks straight from the caller's memory to the
 * chosen compressor and keeps a remainder of under 64 bytes in the stream; Final pads that
 * remainder and writes the digest out. Both compressors take and leave the eight state words in
 * the same order, so either can continue the other's work.
 */
#include "base/sha256.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace qvp {
namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t LoadBE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void Compress(std::uint32_t state[8], const std::uint8_t* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = LoadBE32(block + 4 * i);
  // Each further word is built from words 16, 15, 7 and 2 places back, so they have to be filled
  // in ascending order.
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5],
                g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 =
        h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The variables move down from h to a so that each takes its neighbour's old value; t1 and t2
    // are computed first because they need all eight unchanged.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#if defined(__x86_64__) || defined(__i386__)
// The processor's SHA instructions, where it has them: about five times as
// fast, which is what makes hashing every block as it is read cost little.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressWithShaInstructions(std::uint32_t state[8],
                                                                             const std::uint8_t* data,
                                                                             std::size_t blocks) {
  // Reverses the bytes within each 32-bit lane, since the message words are big-endian and the
  // load is little-endian.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  abcd = _mm_shuffle_epi32(abcd, 0xB1);  // CDAB
  efgh = _mm_shuffle_epi32(efgh, 0x1B);  // HGFE
  __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i w[4];  // the message schedule, four words at a time, round robin
    // Sixteen groups of four rounds make the 64 rounds.
    for (int group = 0; group < 16; ++group) {
      __m128i& words = w[group % 4];
      if (group < 4) {
        words =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byteSwap);
      } else {
        const __m128i& last = w[(group + 3) % 4];
        const __m128i& before = w[(group + 2) % 4];
        // For the group starting at word t, words still holds t-16 to t-13 and is overwritten in
        // place. msg1 adds the s0 terms, the alignr picks t-7 to t-4 out of the two newest
        // vectors, and msg2 adds the s1 terms, including those that depend on words made in this
        // same step.
        words = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(words, w[(group + 1) % 4]), _mm_alignr_epi8(last, before, 4)),
            last);
      }
      __m128i sum =
          _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
      // Each call does two rounds and returns the new ABEF, while the old ABEF becomes the new
      // CDGH. The two variables therefore swap roles after the first call and are back in their
      // own after the second.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
      // The instruction reads only the low two words of sum, so the upper two are moved down for
      // the next two rounds.
      sum = _mm_shuffle_epi32(sum, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, sum);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // Undoes the shuffles made on entry, so that state again holds a to h in ascending memory order.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));   // DCBA
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));  // HGFE
}

// Tests all three features named in CompressWithShaInstructions's target attribute, as running it
// without one of them would raise an illegal instruction. A processor that lacks CPUID leaf 7
// counts as having none.
bool HasShaInstructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0, sse41 = (ecx & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ssse3 && sse41 && (ebx & (1u << 29)) != 0;
}
#endif

void CompressPortably(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) Compress(state, data);
}

using CompressBlocks = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

CompressBlocks Compressor() {
#if defined(__x86_64__) || defined(__i386__)
  // The processor is asked once, on the first call; initialisation of a local static is
  // thread-safe.
  static const CompressBlocks chosen = HasShaInstructions() ? CompressWithShaInstructions : CompressPortably;
  return chosen;
#else
  return CompressPortably;
#endif
}

}  // namespace

bool Sha256UsesProcessorInstructions() { return Compressor() != CompressPortably; }

void Sha256Stream::Update(const std::uint8_t* data, std::size_t size) {
  total_ += size;
  // A started block is completed before anything else: with 10 bytes pending and 100 arriving, 54
  // fill the block and the other 46 become the new remainder.
  if (pendingSize_ > 0) {
    const std::size_t n = std::min<std::size_t>(size, 64 - pendingSize_);
    std::copy_n(data, n, pending_ + pendingSize_);
    pendingSize_ += n;
    data += n;
    size -= n;
    // Without this return the code below would set pendingSize_ to 0 and lose the bytes just
    // gathered.
    if (pendingSize_ < 64) return;
    Compressor()(state_, pending_, 1);
    pendingSize_ = 0;
  }
  const std::size_t blocks = size / 64;
  if (blocks > 0) Compressor()(state_, data, blocks);
  data += 64 * blocks;
  size -= 64 * blocks;
  std::copy_n(data, size, pending_);
  pendingSize_ = size;
}

// Compresses the padding into state_ itself, so it ends the stream: call it once, with no Update
// afterwards.
Sha256Digest Sha256Stream::Final() {
  // The tail, the 0x80 marker and the bit length, in one or two blocks.
  std::uint8_t tail[128] = {};
  std::copy_n(pending_, pendingSize_, tail);
  tail[pendingSize_] = 0x80;
  // The marker and the length take 9 bytes: 55 pending bytes still fit in one block, 56 need a
  // second.
  const std::size_t blocks = pendingSize_ + 9 > 64 ? 2 : 1;
  const std::uint64_t bits = total_ * 8;
  // Writes the length big-endian into the last eight bytes of the final block, lowest byte last.
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Compressor()(state_, tail, blocks);
  Sha256Digest digest;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * k));
  return digest;
}

Sha256Digest Sha256(const std::uint8_t* data, std::size_t size) {
  Sha256Stream stream;
  stream.Update(data, size);
  return stream.Final();
}

AnsiString Sha256Hex(const std::uint8_t* data, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  AnsiString text;
  for (std::uint8_t byte : Sha256(data, size)) {
    // The high half goes first, so byte 0x0A becomes "0a".
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace qvp
