#include "scan/position_cache.h"

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "services/sha256.h"

namespace passon {
namespace {

constexpr DataDirectoryIdentity kHere{.device = 2049, .inode = 131'073};

PositionCache TwoEntries() {
  PositionCache cache;
  cache.Set(7, WalkPosition{.device = 2049, .inode = 55, .size = 5000,
                            .modified_ns = 763'765'509'000'000'001,
                            .changed_ns = 763'765'510'123'456'789, .position = 4800,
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

// The lines with the end line that makes them whole: what is wrong with
// them is then only what they say.
std::string WithEndLine(const std::string& body) {
  return body + "END " + LowerHex(Sha256(body)) + "\r\n";
}

// The form before the file's times were kept: read as no positions at
// all, so the first run after costs one walk of every file, and no mail.
TEST(PositionCacheTest, AFileOfTheFormerVersionIsNoCache) {
  const std::string body = "PASSON-POSITIONS 1 2049 131073\r\n1 1 2 500 400 1 0 " +
                           std::string(64, 'a') + "\r\n";
  PositionCache read;
  EXPECT_FALSE(read.Parse(WithEndLine(body), kHere));
  EXPECT_EQ(read.size(), 0u);
}

// A run that sets every entry to what it held, or erases what is not
// there, leaves the file alone; anything else is a change to write.
TEST(PositionCacheTest, OnlyADifferentEntryIsAChange) {
  const PositionCache written = TwoEntries();
  const WalkPosition seven = *written.Find(7);
  WalkPosition later = seven;
  later.changed_ns += 1;
  const struct {
    const char* what;
    std::function<void(PositionCache&)> step;
    bool changed;
  } cases[] = {
      {"nothing", [](PositionCache&) {}, false},
      {"the same entry set again", [&](PositionCache& c) { c.Set(7, seven); }, false},
      {"an absent entry erased", [](PositionCache& c) { c.Erase(8); }, false},
      {"a time differs", [&](PositionCache& c) { c.Set(7, later); }, true},
      {"an entry erased", [](PositionCache& c) { c.Erase(7); }, true},
      {"erased and set as it was", [&](PositionCache& c) { c.Erase(7); c.Set(7, seven); }, true},
      {"a new entry between", [&](PositionCache& c) { c.Set(100, seven); }, true},
      {"cleared", [](PositionCache& c) { c.Clear(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PositionCache read;
    ASSERT_TRUE(read.Parse(written.Text(kHere), kHere));
    c.step(read);
    EXPECT_EQ(read.changed(), c.changed);
  }
  // Entries set out of order and erased in between read back in order.
  PositionCache cache;
  cache.Set(9, seven);
  cache.Set(3, seven);
  cache.Set(5, seven);
  cache.Erase(3);
  PositionCache read;
  ASSERT_TRUE(read.Parse(cache.Text(kHere), kHere));
  EXPECT_EQ(read, cache);
  EXPECT_EQ(read.size(), 2u);
  EXPECT_EQ(read.Find(3), nullptr);
  ASSERT_NE(read.Find(5), nullptr);
  EXPECT_EQ(read.Find(9)->modified_ns, seven.modified_ns);
}

// The bytes themselves, as every earlier run wrote them: a run that wrote
// them otherwise would cost every board one full walk.
TEST(PositionCacheTest, TheFileIsTheSameBytesAsEverWritten) {
  PositionCache cache = TwoEntries();
  cache.Set(9, WalkPosition{.device = 3, .inode = 4, .size = 900, .modified_ns = -5,
                            .changed_ns = -1, .position = 600, .highest = 0,
                            .header_position = 0, .header_digest = HeaderDigest("nine")});
  const std::string body =
      "PASSON-POSITIONS 2 2049 131073\r\n"
      "7 2049 55 5000 763765509000000001 763765510123456789 4800 42 4000 " +
      LowerHex(HeaderDigest("seven")) +
      "\r\n"
      "9 3 4 900 0 0 600 0 0 " +
      LowerHex(HeaderDigest("nine")) +
      "\r\n"
      "32760 1 18446744073709551615 6000000000 0 0 5999999000 65535 5999998000 " +
      LowerHex(HeaderDigest("last")) + "\r\n";
  EXPECT_EQ(cache.Text(kHere), body + "END " + LowerHex(Sha256(body)) + "\r\n");
}

// A cache of thousands of entries: written in bounded pieces that make the
// whole text, read back alike however the reads cut it, and still no cache
// when cut short or when a read fails.
TEST(PositionCacheTest, AWideCacheGoesInPiecesOfAnySize) {
  PositionCache cache;
  for (int32_t c = 0; c < 3000; ++c) {
    cache.Set(c * 10, WalkPosition{.device = 2049, .inode = 1'000'000u + static_cast<uint64_t>(c),
                                   .size = 40'000, .modified_ns = 763'765'509'000'000'001 + c,
                                   .changed_ns = 763'765'510'000'000'001 + c, .position = 39'000,
                                   .highest = c, .header_position = 38'000,
                                   .header_digest = HeaderDigest(std::to_string(c))});
  }
  const std::string text = cache.Text(kHere);
  std::string joined;
  size_t pieces = 0;
  cache.Write(kHere, [&](std::string_view piece) {
    EXPECT_LE(piece.size(), kPositionCachePieceBytes + 256);
    joined += piece;
    ++pieces;
  });
  EXPECT_EQ(joined, text);
  EXPECT_GT(pieces, 4u);

  // Reads of `each` bytes of the first `length` bytes; the read after
  // `fail_at` bytes fails.
  auto reader = [&text](size_t each, size_t length, size_t fail_at) {
    return [&text, each, length, fail_at, at = size_t{0}](std::string_view& piece) mutable {
      if (at >= fail_at) return false;
      piece = std::string_view(text).substr(at, std::min(each, length - at));
      at += piece.size();
      return true;
    };
  };
  for (size_t each : {size_t{1}, size_t{2}, size_t{237}, size_t{240}, size_t{4096},
                      kPositionCachePieceBytes, text.size()}) {
    SCOPED_TRACE(each);
    PositionCache read;
    ASSERT_TRUE(read.Parse(reader(each, text.size(), SIZE_MAX), kHere));
    EXPECT_EQ(read, cache);
    if (each == 1) {
      // Asked in the scan's order and against it, and between entries.
      for (int32_t c = 0; c < 30'000; ++c) {
        const WalkPosition* found = read.Find(c);
        ASSERT_EQ(found != nullptr, c % 10 == 0) << c;
        if (found != nullptr) {
          EXPECT_EQ(found->highest, c / 10);
        }
      }
      for (int32_t c = 29'990; c >= 0; c -= 10) ASSERT_NE(read.Find(c), nullptr) << c;
      read.Erase(20);
      EXPECT_EQ(read.Find(20), nullptr);
      EXPECT_NE(read.Find(30), nullptr);
    }
    for (size_t cut : {size_t{1}, text.size() / 3, text.size() - 1}) {
      EXPECT_FALSE(read.Parse(reader(each, cut, SIZE_MAX), kHere)) << "cut at " << cut;
      EXPECT_EQ(read.size(), 0u);
    }
    EXPECT_FALSE(read.Parse(reader(each, text.size(), text.size() / 2), kHere));
    EXPECT_EQ(read.size(), 0u);
  }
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
  const std::string head = "PASSON-POSITIONS 2 2049 131073\r\n";
  const std::string digest(64, 'a');
  const struct {
    const char* why;
    std::string lines;
  } cases[] = {
      {"conference above the last", "32761 1 2 500 7 9 400 1 0 " + digest + "\r\n"},
      {"number above 65535", "1 1 2 500 7 9 400 65536 0 " + digest + "\r\n"},
      {"walk ends inside its header", "1 1 2 500 7 9 347 1 0 " + digest + "\r\n"},
      {"walk ends past the file", "1 1 2 500 7 9 501 1 0 " + digest + "\r\n"},
      {"leading zero", "01 1 2 500 7 9 400 1 0 " + digest + "\r\n"},
      {"sign", "+1 1 2 500 7 9 400 1 0 " + digest + "\r\n"},
      {"field missing", "1 1 2 500 7 9 400 1 " + digest + "\r\n"},
      {"short digest", "1 1 2 500 7 9 400 1 0 " + digest.substr(1) + "\r\n"},
      {"capital hex", "1 1 2 500 7 9 400 1 0 " + std::string(64, 'A') + "\r\n"},
      {"two blanks", "1  1 2 500 7 9 400 1 0 " + digest + "\r\n"},
      {"conference twice", "1 1 2 500 7 9 400 1 0 " + digest + "\r\n1 1 2 500 7 9 400 1 0 " + digest +
                               "\r\n"},
      {"descending", "2 1 2 500 7 9 400 1 0 " + digest + "\r\n1 1 2 500 7 9 400 1 0 " + digest + "\r\n"},
      {"time past 63 bits", "1 1 2 500 9223372036854775808 9 400 1 0 " + digest + "\r\n"},
      {"time missing", "1 1 2 500 7 400 1 0 " + digest + "\r\n"},
      {"number past 64 bits", "1 1 18446744073709551616 500 7 9 400 1 0 " + digest + "\r\n"},
      {"line feed alone", "1 1 2 500 7 9 400 1 0 " + digest + "\n"},
      {"carriage return alone", "1 1 2 500 7 9 400 1 0 " + digest + "\r"},
      {"end line before the last", "END " + digest + "\r\n"},
      {"line longer than any written", std::string(300, '1') + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    PositionCache read;
    EXPECT_FALSE(read.Parse(WithEndLine(head + c.lines), kHere));
  }
}

}  // namespace
}  // namespace passon
