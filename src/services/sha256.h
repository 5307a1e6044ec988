#ifndef PASSON_SERVICES_SHA256_H_
#define PASSON_SERVICES_SHA256_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace passon {

inline constexpr int kSha256Size = 32;

// The SHA-256 digest of bytes (FIPS 180-2), most significant byte first.
std::array<uint8_t, kSha256Size> Sha256(std::string_view bytes);

namespace detail {

// Which block compression a digest is computed with: the portable code, or
// the processor's SHA instructions (x86-64 only). Everything but the tests
// and benchmarks gets the fastest one this processor runs.
enum class Sha256Implementation { Portable, Accelerated };

// The digest of pieces given in order to a stream, computed with
// implementation; nullopt when this processor or build has no accelerated
// compression.
std::optional<std::array<uint8_t, kSha256Size>> Sha256With(
    Sha256Implementation implementation, std::span<const std::string_view> pieces);

}  // namespace detail

// The same digest of bytes given a piece at a time, for a file too large to
// hold whole: the pieces in order, then Finish once.
class Sha256Stream {
 public:
  void Add(std::string_view bytes);
  std::array<uint8_t, kSha256Size> Finish();

 private:
  friend std::optional<std::array<uint8_t, kSha256Size>> detail::Sha256With(
      detail::Sha256Implementation, std::span<const std::string_view>);

  std::array<uint32_t, 8> state_ = {
      0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
  };
  std::array<uint8_t, 64> block_{};  // the bytes of a block not yet whole
  size_t held_ = 0;
  uint64_t total_ = 0;
};

// bytes as lower-case hexadecimal, two digits each, first byte first: how a
// digest (or its first bytes) is written into identifiers and file names.
std::string LowerHex(std::span<const uint8_t> bytes);

}  // namespace passon

#endif  // PASSON_SERVICES_SHA256_H_
