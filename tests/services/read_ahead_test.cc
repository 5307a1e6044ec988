/*
 * Checks that reading through a read-ahead buffer gives the same bytes as the file itself, with
 * far fewer host reads. The first fixture drives the buffer directly over a file system that
 * counts reads and can be told to fail, and covers jumps, a growing file and a failed read. The
 * second goes through TransferBlock on an open handle and checks that a rewind or a write does not
 * leave old bytes to be served. Both compare against generated patterns, so stale or misplaced
 * data shows up as a mismatch.
 */
#include "services/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "services/file_services.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::FaultyFileSystem;
using test::TempDir;
using test::TestPlatform;

// Bytes that differ at every position, so a read from the wrong place shows.
std::string Pattern(size_t size, char salt = 0) {
  std::string bytes(size, '\0');
  // Without i / 251 the bytes would repeat every 256 positions; with it, position 0 holds 0 and
  // position 256 holds 1. The salt shifts all bytes alike, which tells two patterns of the same
  // size apart.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251 + salt) & 0xFF);
  return bytes;
}

struct ReadAheadTest : ::testing::Test {
  void OpenFile(const std::string& bytes) {
    dir.Write("MSG1.DAT", bytes);
    ASSERT_EQ(files.Open(dir.Path("MSG1.DAT"), OpenMode::Read, &host), 0);
  }
  // The handle is closed here, before the members go; host stays -1 in a test that opened nothing.
  ~ReadAheadTest() override {
    if (host >= 0) files.Close(host);
  }
  // Reads through the read-ahead; the bytes delivered.
  std::string Read(uint64_t at, size_t n) {
    std::vector<uint8_t> out(n, '.');
    // Starts at a value no read here delivers, so a Read that leaves it unset fails the check
    // below.
    size_t got = 12345;
    EXPECT_EQ(ahead.Read(files, host, at, out.data(), n, &got), 0);
    EXPECT_LE(got, n);
    // EXPECT_LE does not stop the test, so the minimum keeps the copy inside the buffer even when
    // got is too large.
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(got, n)));
  }
  // Rewrites the file by name while host stays open; the test of a growing file needs that handle
  // to see the added bytes.
  void Append(const std::string& bytes) {
    dir.Write("MSG1.DAT", dir.Read("MSG1.DAT") + bytes);
  }

  TempDir dir;
  FaultyFileSystem files;
  ReadAhead ahead;
  int host = -1;
};

TEST_F(ReadAheadTest, EveryReadDeliversWhatTheFileHoldsThere) {
  const std::string file = Pattern(200'000);
  OpenFile(file);
  struct Case {
    const char* label;
    uint64_t at;
    size_t n;
  };
  // The order matters: all cases share one read-ahead, so each starts with the buffer the one
  // before it left.
  const Case cases[] = {
      {"a header at the start", 0, 348},
      {"the next header", 348 + 1000, 348},
      {"a text piece inside what was fetched", 2000, 1024},
      {"back before the last position", 100, 348},
      {"straddling the end of what was fetched", kReadAheadSize - 100, 348},
      {"far ahead", 150'001, 348},
      {"a large block off a page boundary", 3000, kReadAheadSize - 10},
      {"the whole buffer at an odd position", 70'001, kReadAheadSize},
      {"larger than the buffer", 5, kReadAheadSize + 3000},
      {"nothing", 500, 0},
      {"the last bytes, cut short", file.size() - 100, 348},
      {"at the end", file.size(), 348},
      {"past the end", file.size() + 5000, 348},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // substr throws when the position lies beyond the end, so that case is answered apart. Near
    // the end it cuts by itself: 100 bytes before the end, asking for 348 expects 100.
    const std::string expected = c.at >= file.size() ? "" : file.substr(c.at, c.n);
    EXPECT_EQ(Read(c.at, c.n), expected);
  }
}

TEST_F(ReadAheadTest, AWalkOfHeadersReadsTheFileInLargeBlocks) {
  const std::string file = Pattern(1'000'000);
  OpenFile(file);
  const int reads_before = files.reads;
  int headers = 0;
  // Steps of 1,248 bytes through 1,000,000 make 802 headers, the last at 999,648; a host read for
  // each would far exceed the bound below.
  for (uint64_t at = 0; at + 348 <= file.size(); at += 348 + 900) {
    ASSERT_EQ(Read(at, 348), file.substr(at, 348)) << "at " << at;
    ++headers;
  }
  EXPECT_GT(headers, 700);
  // About one host read per buffer, not one per header.
  EXPECT_LE(files.reads - reads_before, static_cast<int>(file.size() / (kReadAheadSize / 2) + 1));
}

TEST_F(ReadAheadTest, AFileThatGrowsWhileItIsWalkedIsReadAsItIsNow) {
  // One whole message, then the first 100 bytes of the next header: the
  // board is in the middle of writing it.
  const std::string first = Pattern(348 + 500, 1);
  const std::string second = Pattern(348 + 40, 2);
  const std::string third = Pattern(348 + 7, 3);
  OpenFile(first + second.substr(0, 100));
  EXPECT_EQ(Read(0, 348), first.substr(0, 348));
  // The file holds 848 + 100 bytes, so only 100 can come. This short result must not be kept as
  // the end of the file.
  EXPECT_EQ(Read(first.size(), 348), second.substr(0, 100));  // incomplete: the walk would end

  // The board finishes the header and writes more, ending in another
  // incomplete header.
  Append(second.substr(100) + third + Pattern(200, 4));
  // Same position as the short read before: the 100 bytes already fetched must not be taken for
  // all there is.
  EXPECT_EQ(Read(first.size(), 348), second.substr(0, 348));
  EXPECT_EQ(Read(first.size() + second.size(), 348), third.substr(0, 348));
  // Starts at 848 + 388 + 355 = 1591 with 200 bytes left, so the read is short again.
  EXPECT_EQ(Read(first.size() + second.size() + third.size(), 348), Pattern(200, 4));
}

TEST_F(ReadAheadTest, AFailedHostReadIsReportedAndTheNextReadGoesToTheFile) {
  const std::string file = Pattern(5000);
  OpenFile(file);
  ASSERT_EQ(Read(0, 348), file.substr(0, 348));
  files.FailNext(FaultyFileSystem::Op::Read, EIO);
  std::vector<uint8_t> out(348);
  size_t got = 77;
  // Only 100 bytes follow 4900, so the buffer cannot hold the 348 asked for; the read has to reach
  // the host, where the failure waits.
  EXPECT_EQ(ahead.Read(files, host, 4900, out.data(), 348, &got), EIO);
  const int reads_before = files.reads;
  // The failure emptied the buffer: even bytes fetched before come anew.
  EXPECT_EQ(Read(348, 348), file.substr(348, 348));
  // A buffer that had survived the failure could have served these bytes without a host read.
  EXPECT_EQ(files.reads, reads_before + 1);
}

// The read-ahead behind TransferBlock: a rewind or a write on the handle
// makes the next read go to the file.
struct TransferBlockReadAheadTest : ::testing::Test {
  FileServices& services() { return t.context().file_services; }
  int16_t& ecode() { return t.context().ecode; }
  std::string Read(int16_t handle, uint32_t position, uint16_t count) {
    std::vector<uint8_t> buffer(count, '.');
    // The second argument gives the direction: 0 fills the buffer from the file, 1 writes it to
    // the file.
    services().TransferBlock(handle, 0, position, buffer, count, ecode());
    EXPECT_EQ(ecode(), 0);
    return std::string(buffer.begin(), buffer.begin() + count);
  }
  TestPlatform t;
};

TEST_F(TransferBlockReadAheadTest, ARewindReadsTheFileAfresh) {
  t.dir.Write("MSG2.DAT", Pattern(4000, 1));
  int16_t handle = 0;
  services().OpenOrCloseFile(2, "MSG2.DAT", 0x42, 0, handle, ecode());
  ASSERT_EQ(ecode(), 0);
  EXPECT_EQ(Read(handle, 0, 348), Pattern(4000, 1).substr(0, 348));
  // The board rewrites the file in place.
  t.dir.Write("MSG2.DAT", Pattern(4000, 9));
  int64_t size = 0;
  // Called for its rewind, not for the size, which is not looked at. Without it the next read
  // could still be served from the old bytes.
  services().GetFileSize(handle, size, ecode());
  ASSERT_EQ(ecode(), 0);
  EXPECT_EQ(Read(handle, 0, 348), Pattern(4000, 9).substr(0, 348));
  services().OpenOrCloseFile(0, "", 0, 0, handle, ecode());
}

TEST_F(TransferBlockReadAheadTest, AWriteIsReadBack) {
  t.dir.Write("MSG2.DAT", Pattern(4000, 1));
  int16_t handle = 0;
  services().OpenOrCloseFile(2, "MSG2.DAT", 0x42, 0, handle, ecode());
  ASSERT_EQ(ecode(), 0);
  // Brings the bytes around 1002 into the read-ahead first, so that a write which left them there
  // would show.
  EXPECT_EQ(Read(handle, 1000, 10), Pattern(4000, 1).substr(1000, 10));
  std::vector<uint8_t> block = {'n', 'e', 'w'};
  uint16_t count = 3;
  services().TransferBlock(handle, 1, 1002, block, count, ecode());
  ASSERT_EQ(ecode(), 0);
  // Bytes 1000 and 1001 are old, 1002 to 1004 hold the new text and 1005 is old again, so the
  // write's place and length are both checked.
  EXPECT_EQ(Read(handle, 1000, 6), Pattern(4000, 1).substr(1000, 2) + "new" +
                                       Pattern(4000, 1).substr(1005, 1));
  services().OpenOrCloseFile(0, "", 0, 0, handle, ecode());
}

}  // namespace
}  // namespace passon
