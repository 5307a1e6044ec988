#ifndef PASSON_SERVICES_SHA256_H_
#define PASSON_SERVICES_SHA256_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace passon {

inline constexpr int kSha256Size = 32;

// The SHA-256 digest of bytes (FIPS 180-2), most significant byte first.
std::array<uint8_t, kSha256Size> Sha256(std::string_view bytes);

}  // namespace passon

#endif  // PASSON_SERVICES_SHA256_H_
