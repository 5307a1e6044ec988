#ifndef PASSON_SERVICES_SHA256_H_
#define PASSON_SERVICES_SHA256_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace passon {

inline constexpr int kSha256Size = 32;

// The SHA-256 digest of bytes (FIPS 180-2), most significant byte first.
std::array<uint8_t, kSha256Size> Sha256(std::string_view bytes);

// bytes as lower-case hexadecimal, two digits each, first byte first: how a
// digest (or its first bytes) is written into identifiers and file names.
std::string LowerHex(std::span<const uint8_t> bytes);

}  // namespace passon

#endif  // PASSON_SERVICES_SHA256_H_
