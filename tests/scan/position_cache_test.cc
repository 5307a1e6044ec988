#include "scan/position_cache.h"

#include <string>

#include <gtest/gtest.h>

#include "services/sha256.h"

namespace passon {
namespace {

constexpr DataDirectoryIdentity kHere{.device = 2049, .inode = 131'073};

PositionCache TwoEntries() {
  PositionCache cache;
  cache.Set(7, WalkPosition{.device = 2049, .inode = 55, .size = 5000, .position = 4800,
                            .highest = 42, .header_position = 4000,
                            .header_digest = HeaderDigest("seven")});
  cache.Set(32760, WalkPosition{.device = 1, .inode = 18'446'744'073'709'551'615u,
                                .size = 6'000'000'000, .position = 5'999'999'000,
                                .highest = 65535, .header_position = 5'999'998'000,
                                .header_digest = HeaderDigest("last")});
  return cache;
}

TEST(PositionCacheTest, WhatIsWrittenReadsBackTheSame) {
  const PositionCache cache = TwoEntries();
  const std::string text = cache.Text(kHere);
  PositionCache read;
  ASSERT_TRUE(read.Parse(text, kHere));
  EXPECT_EQ(read, cache);
  EXPECT_EQ(read.Text(kHere), text);
  ASSERT_NE(read.Find(7), nullptr);
  EXPECT_EQ(read.Find(7)->position, 4800u);
  EXPECT_EQ(read.Find(8), nullptr);

  PositionCache empty;
  ASSERT_TRUE(read.Parse(empty.Text(kHere), kHere));
  EXPECT_EQ(read.size(), 0u);
}

// Whatever happened to the file, it is either the cache written or none.
TEST(PositionCacheTest, AFileCutOrChangedAnywhereIsNoCache) {
  const std::string text = TwoEntries().Text(kHere);
  PositionCache read;
  for (size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_FALSE(read.Parse(text.substr(0, cut), kHere)) << "cut at " << cut;
    EXPECT_EQ(read.size(), 0u);
  }
  for (size_t at = 0; at < text.size(); ++at) {
    for (uint8_t flip : {0x01, 0x20, 0x80}) {
      std::string damaged = text;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      EXPECT_FALSE(read.Parse(damaged, kHere)) << "byte " << at << " ^ " << int{flip};
    }
  }
  EXPECT_FALSE(read.Parse(text + "x", kHere));
  EXPECT_FALSE(read.Parse(text + text, kHere));
}

TEST(PositionCacheTest, ACacheOfAnotherDataDirectoryIsNone) {
  const std::string text = TwoEntries().Text(kHere);
  PositionCache read;
  EXPECT_FALSE(read.Parse(text, {.device = 2049, .inode = 131'074}));
  EXPECT_FALSE(read.Parse(text, {.device = 2050, .inode = 131'073}));
  EXPECT_EQ(read.size(), 0u);
}

// Lines a writer of the same format could make but this program never
// does: each makes the whole file no cache, since its digest vouches for
// what a damaged program wrote too.
TEST(PositionCacheTest, EntriesOutOfRangeOrOrderAreNoCache) {
  const std::string head = "PASSON-POSITIONS 1 2049 131073\r\n";
  const std::string digest(64, 'a');
  const struct {
    const char* why;
    std::string lines;
  } cases[] = {
      {"conference above the last", "32761 1 2 500 400 1 0 " + digest + "\r\n"},
      {"number above 65535", "1 1 2 500 400 65536 0 " + digest + "\r\n"},
      {"walk ends inside its header", "1 1 2 500 347 1 0 " + digest + "\r\n"},
      {"walk ends past the file", "1 1 2 500 501 1 0 " + digest + "\r\n"},
      {"leading zero", "01 1 2 500 400 1 0 " + digest + "\r\n"},
      {"sign", "+1 1 2 500 400 1 0 " + digest + "\r\n"},
      {"field missing", "1 1 2 500 400 1 " + digest + "\r\n"},
      {"short digest", "1 1 2 500 400 1 0 " + digest.substr(1) + "\r\n"},
      {"capital hex", "1 1 2 500 400 1 0 " + std::string(64, 'A') + "\r\n"},
      {"two blanks", "1  1 2 500 400 1 0 " + digest + "\r\n"},
      {"conference twice", "1 1 2 500 400 1 0 " + digest + "\r\n1 1 2 500 400 1 0 " + digest +
                               "\r\n"},
      {"descending", "2 1 2 500 400 1 0 " + digest + "\r\n1 1 2 500 400 1 0 " + digest + "\r\n"},
      {"number past 64 bits", "1 1 18446744073709551616 500 400 1 0 " + digest + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string body = head + c.lines;
    const std::array<uint8_t, kSha256Size> sum = Sha256(body);
    std::string hex;
    for (uint8_t b : sum) {
      hex += "0123456789abcdef"[b >> 4];
      hex += "0123456789abcdef"[b & 0xF];
    }
    PositionCache read;
    EXPECT_FALSE(read.Parse(body + "END " + hex + "\r\n", kHere));
  }
}

}  // namespace
}  // namespace passon
