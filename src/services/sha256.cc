#include "services/sha256.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace passon {
namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2,
};

// Compresses count whole blocks into the state, one after the other.
using CompressBlocks = void (*)(std::array<uint32_t, 8>& h, const uint8_t* blocks, size_t count);

constexpr uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void CompressPortable(std::array<uint32_t, 8>& h, const uint8_t* blocks, size_t count) {
  for (; count > 0; --count, blocks += 64) {
    const uint8_t* block = blocks;
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
             (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    uint32_t e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = k + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) +
                          ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const uint32_t t2 =
          (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      k = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
  }
}

#if defined(__x86_64__)

// The SHA instructions keep the eight working words in two registers, as
// {A, B, E, F} and {C, D, G, H} with A and C in the top lane; each
// sha256rnds2 does two rounds with the two W+K words in its third operand's
// low lanes and returns the new {A, B, E, F}, while the old one becomes the
// new {C, D, G, H}. These helpers are only ever inlined into
// CompressAccelerated, which runs only where the processor has them.
#define PASSON_SHA_TARGET __attribute__((target("sha,sse4.1"), always_inline))

// Four rounds from the schedule words w (W[i..i+3]) and kRound[i..i+3].
PASSON_SHA_TARGET inline void FourRounds(__m128i& abef, __m128i& cdgh, __m128i w, int i) {
  __m128i wk = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[i])));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  wk = _mm_shuffle_epi32(wk, 0x0E);  // the upper two words down for the next two rounds
  abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

// W[i..i+3] from the four groups before it: W[i-16..], W[i-12..], W[i-8..],
// W[i-4..]. msg1 adds sigma0 of W[i-15..i-12] to W[i-16..], the W[i-7..i-4]
// term is taken across the last two groups, and msg2 adds sigma1 of
// W[i-2..i+1], two of which it has just computed itself.
PASSON_SHA_TARGET inline __m128i NextWords(__m128i w16, __m128i w12, __m128i w8, __m128i w4) {
  const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w16, w12), _mm_alignr_epi8(w4, w8, 4));
  return _mm_sha256msg2_epu32(partial, w4);
}

#undef PASSON_SHA_TARGET

__attribute__((target("sha,sse4.1"))) void CompressAccelerated(std::array<uint32_t, 8>& h,
                                                               const uint8_t* blocks, size_t count) {
  // The block's words are big-endian; this turns each 32-bit lane around.
  const __m128i kByteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // h is {a, b, c, d, e, f, g, h} from lane 0 up; rearranged to the
  // instructions' {A, B, E, F} and {C, D, G, H}.
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0]));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4]));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    const auto* in = reinterpret_cast<const __m128i*>(blocks);
    __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), kByteSwap);
    __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), kByteSwap);
    __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), kByteSwap);
    __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), kByteSwap);
    FourRounds(abef, cdgh, w0, 0);
    FourRounds(abef, cdgh, w1, 4);
    FourRounds(abef, cdgh, w2, 8);
    FourRounds(abef, cdgh, w3, 12);
    // Each group of four words replaces the one sixteen words before it.
    for (int i = 16; i < 64; i += 16) {
      w0 = NextWords(w0, w1, w2, w3);
      FourRounds(abef, cdgh, w0, i);
      w1 = NextWords(w1, w2, w3, w0);
      FourRounds(abef, cdgh, w1, i + 4);
      w2 = NextWords(w2, w3, w0, w1);
      FourRounds(abef, cdgh, w2, i + 8);
      w3 = NextWords(w3, w0, w1, w2);
      FourRounds(abef, cdgh, w3, i + 12);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i hgdc = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), _mm_blend_epi16(feba, hgdc, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), _mm_alignr_epi8(hgdc, feba, 8));
}

bool ProcessorHasShaInstructions() {
#if defined(__clang__)
  // Older clang does not know "sha" as a feature name; ask the processor.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_SSE4_1) == 0) return false;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA) != 0;
#else
  return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
#endif
}

CompressBlocks AcceleratedCompression() {
  static const CompressBlocks chosen = ProcessorHasShaInstructions() ? CompressAccelerated : nullptr;
  return chosen;
}

#else

CompressBlocks AcceleratedCompression() { return nullptr; }

#endif  // defined(__x86_64__)

CompressBlocks FastestCompression() {
  static const CompressBlocks chosen =
      AcceleratedCompression() != nullptr ? AcceleratedCompression() : CompressPortable;
  return chosen;
}

// What Sha256Stream does, with the compression named.
void Absorb(CompressBlocks compress, std::array<uint32_t, 8>& state, std::array<uint8_t, 64>& block,
            size_t& held, uint64_t& total, std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t size = bytes.size();
  total += size;
  if (held > 0) {
    const size_t take = std::min(size, block.size() - held);
    std::memcpy(block.data() + held, data, take);
    held += take;
    data += take;
    size -= take;
    if (held < block.size()) return;
    compress(state, block.data(), 1);
    held = 0;
  }
  const size_t whole = size / block.size();
  if (whole > 0) {
    compress(state, data, whole);
    data += whole * block.size();
    size -= whole * block.size();
  }
  if (size > 0) std::memcpy(block.data(), data, size);
  held = size;
}

std::array<uint8_t, kSha256Size> Finalize(CompressBlocks compress, std::array<uint32_t, 8>& state,
                                          const std::array<uint8_t, 64>& block, size_t held,
                                          uint64_t total) {
  // The tail, the 0x80 byte, zeros, and the length in bits as the last
  // eight bytes: one block, or two when the tail leaves no room for them.
  uint8_t tail[128] = {};
  std::memcpy(tail, block.data(), held);
  tail[held] = 0x80;
  const size_t tail_size = held < 56 ? 64 : 128;
  const uint64_t bits = total * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  compress(state, tail, tail_size / 64);

  std::array<uint8_t, kSha256Size> digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<uint8_t>(state[i] >> (24 - 8 * j));
    }
  }
  return digest;
}

}  // namespace

std::array<uint8_t, kSha256Size> Sha256(std::string_view bytes) {
  Sha256Stream stream;
  stream.Add(bytes);
  return stream.Finish();
}

void Sha256Stream::Add(std::string_view bytes) {
  Absorb(FastestCompression(), state_, block_, held_, total_, bytes);
}

std::array<uint8_t, kSha256Size> Sha256Stream::Finish() {
  return Finalize(FastestCompression(), state_, block_, held_, total_);
}

namespace detail {

std::optional<std::array<uint8_t, kSha256Size>> Sha256With(
    Sha256Implementation implementation, std::span<const std::string_view> pieces) {
  const CompressBlocks compress = implementation == Sha256Implementation::Portable
                                      ? CompressPortable
                                      : AcceleratedCompression();
  if (compress == nullptr) return std::nullopt;
  Sha256Stream stream;
  for (std::string_view piece : pieces) {
    Absorb(compress, stream.state_, stream.block_, stream.held_, stream.total_, piece);
  }
  return Finalize(compress, stream.state_, stream.block_, stream.held_, stream.total_);
}

}  // namespace detail

std::string LowerHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * bytes.size());
  for (uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace passon
