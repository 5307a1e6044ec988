#include "services/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace passon {
namespace {

std::string Hex(const std::array<uint8_t, kSha256Size>& digest) { return LowerHex(digest); }

TEST(LowerHexTest, TwoLowerCaseDigitsPerByteFirstByteFirst) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* hex;
  };
  const Case cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0F, 0xF0}, "0ff0"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "0123456789abcdef"},
      {{0xFF, 0x7F, 0x80}, "ff7f80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(LowerHex(c.bytes), c.hex);
  }
}

// Messages whose tails fall around the block's edges: 55 bytes leave just
// room for the length, 56 need a second padding block, 64 fill a block.
TEST(Sha256Test, TailsAroundTheBlockEdges) {
  struct Case {
    size_t size;
    const char* digest;
  };
  const Case cases[] = {
      {55, "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {56, "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {63, "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
      {64, "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
      {65, "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
      {119, "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
      {120, "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(Hex(Sha256(std::string(c.size, 'x'))), c.digest);
  }
}

// A file hashed as it is read or written: however it is cut into pieces,
// even empty ones, the digest is that of the whole.
TEST(Sha256StreamTest, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 1000; ++i) message += static_cast<char>('a' + i * 7 % 26);
  const auto whole = Sha256(message);
  for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 128u, 200u, 999u, 1000u}) {
    SCOPED_TRACE(piece);
    Sha256Stream stream;
    for (size_t at = 0; at < message.size(); at += piece) {
      stream.Add(std::string_view(message).substr(at, piece));
      stream.Add("");
    }
    EXPECT_EQ(Hex(stream.Finish()), Hex(whole));
  }
  Sha256Stream none;
  EXPECT_EQ(Hex(none.Finish()), Hex(Sha256("")));
}


using detail::Sha256Implementation;
using detail::Sha256With;

const std::string kNist448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kNist896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
    "mnopqrstnopqrstu";

// Whether this processor (and build) has the SHA instructions; where it has
// none, the portable half of each test still runs and the test reports it
// as skipped.
bool HasAccelerated() { return Sha256With(Sha256Implementation::Accelerated, {}).has_value(); }

std::array<uint8_t, kSha256Size> Portable(std::span<const std::string_view> pieces) {
  return *Sha256With(Sha256Implementation::Portable, pieces);
}

// The published vectors: both compressions, and the digest everything else
// gets (Sha256), give each.
TEST(Sha256ImplementationTest, BothGiveThePublishedDigests) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits, padding needs a second block", kNist448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits", kNist896, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view whole[] = {c.message};
    EXPECT_EQ(Hex(Portable(whole)), c.digest);
    EXPECT_EQ(Hex(Sha256(c.message)), c.digest);
    if (HasAccelerated()) {
      EXPECT_EQ(Hex(*Sha256With(Sha256Implementation::Accelerated, whole)), c.digest);
    }
  }
  if (!HasAccelerated()) GTEST_SKIP() << "this processor has no SHA instructions";
}

// Random bytes of every length from 0 to 4096, whole and cut into random
// pieces: the two compressions agree on each, and on the stream's edges
// (tails of 55/56/63/64 bytes, pieces that complete a held block).
TEST(Sha256ImplementationTest, AgreeOnRandomMessagesWholeAndInPieces) {
  std::mt19937 random(20240523);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string message;
  for (size_t size = 0; size <= 4096; ++size) {
    SCOPED_TRACE(size);
    message.resize(size);
    for (char& c : message) c = static_cast<char>(byte(random));
    const std::string_view whole[] = {message};
    std::vector<std::string_view> pieces;
    std::uniform_int_distribution<size_t> piece_size(0, 200);
    for (size_t at = 0; at < size;) {
      const size_t take = std::min(piece_size(random), size - at);
      pieces.push_back(std::string_view(message).substr(at, take));
      at += take;
    }
    const auto portable = Portable(whole);
    ASSERT_EQ(Hex(Portable(pieces)), Hex(portable));
    if (HasAccelerated()) {
      ASSERT_EQ(Hex(*Sha256With(Sha256Implementation::Accelerated, whole)), Hex(portable));
      ASSERT_EQ(Hex(*Sha256With(Sha256Implementation::Accelerated, pieces)), Hex(portable));
    }
  }
  if (!HasAccelerated()) GTEST_SKIP() << "this processor has no SHA instructions";
}

}  // namespace
}  // namespace passon
