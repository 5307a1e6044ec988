/*
 * Checks the size, opening and reading of the records in CONFDESC.DAT. OpenConferenceFile needs
 * the home directory and the highest file area in the context first, because they give it the
 * file's path and the record size; ReadConferenceRecord then finds record n by that size. Record
 * and Confdesc build the file images, and their size argument must match the file area limit a
 * test sets, or the reads land between records. A record past the end is an ordinary result marked
 * as not complete, while a failing file call ends the run on the ECode screen.
 */
#include "board/conference_records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/board_setup.h"
#include "core/run_context.h"
#include "services/run_failure.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExpectFailure;
using test::FaultyFileSystem;
using test::TestPlatform;

// One CONFDESC.DAT record: the name (capacity 25) at 0, the message path
// (capacity 65) at 532, length bytes as given, every other byte 'x' so that
// a reader at a wrong offset shows.
std::string Record(int32_t size, const std::string& name,
                   const std::string& path, int name_length = -1,
                   int path_length = -1) {
  // The filler also works as a bad length: 'x' is 120, above both capacities, so a length byte
  // read from the wrong place cannot pass for a valid one.
  std::string bytes(static_cast<size_t>(size), 'x');
  bytes[0] = static_cast<char>(name_length >= 0 ? name_length
                                                : static_cast<int>(name.size()));
  // Replaces as many bytes as it inserts, so the record keeps its size and the path length stays
  // at 532.
  bytes.replace(1, name.size(), name);
  bytes[532] = static_cast<char>(path_length >= 0 ? path_length
                                                  : static_cast<int>(path.size()));
  bytes.replace(533, path.size(), path);
  return bytes;
}

// A CONFDESC.DAT of count records named "CONF n" with path "C:\MSG\n\".
std::string Confdesc(int32_t size, int count) {
  // Record n starts at n * size, and its number is in both texts, so a test can tell which record
  // it was given.
  std::string bytes;
  for (int n = 0; n < count; ++n) {
    bytes += Record(size, "CONF " + std::to_string(n),
                    "C:\\MSG\\" + std::to_string(n) + "\\");
  }
  return bytes;
}

struct ConferenceRecordsTest : ::testing::Test {
  TestPlatform t;
  RunContext& ctx = t.context();

  // The confdesc image must have records of ConferenceRecordSize(max_file_areas) bytes. The
  // context fields are set before the open, which works from them.
  void Open(int32_t max_file_areas, const std::string& confdesc) {
    t.dir.Write("CONFDESC.DAT", confdesc);
    ctx.board.home_directory = t.dir.path() + "/";
    ctx.board.max_file_area = max_file_areas;
    ctx.share_mode = 0x40;
    OpenConferenceFile(ctx);
  }
};

TEST_F(ConferenceRecordsTest, RecordSizeGrowsByOneByteForEightFileAreas) {
  struct Case {
    int32_t max_file_areas;
    int32_t size;
  };
  // The sizes are 728 bytes plus one for each started group of eight areas: 100 areas need 13
  // bytes, giving 741, and 256 need 32, giving 760. The pairs 8 and 9, 16 and 17, 256 and 257 show
  // the step.
  const Case cases[] = {{1, 729},    {8, 729},    {9, 730},   {16, 730},
                        {17, 731},   {100, 741},  {255, 760}, {256, 760},
                        {257, 761},  {1000, 853}, {32760, 4823}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_file_areas);
    EXPECT_EQ(ConferenceRecordSize(c.max_file_areas), c.size);
  }
}

TEST_F(ConferenceRecordsTest, ReadsEachRecordAtItsPosition) {
  // Nine file areas take two bytes, so the records are 730 long and record 3 starts at byte 2190.
  Open(9, Confdesc(730, 5));
  EXPECT_EQ(ctx.conference_record_size, 730);
  EXPECT_NE(ctx.conference_file_handle, 0);
  // Out of order, and back to record 0 after others: the read at position 0
  // must start at the beginning, not where the last read stopped.
  for (int n : {3, 1, 4, 0, 2, 0}) {
    SCOPED_TRACE(n);
    const ConferenceRecord record = ReadConferenceRecord(ctx, n);
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(record.name, "CONF " + std::to_string(n));
    EXPECT_EQ(record.message_path, "C:\\MSG\\" + std::to_string(n) + "\\");
    // The context names the file after a successful read too, so the text is not a sign of
    // failure.
    EXPECT_EQ(ctx.error_context, "Error reading " + t.dir.path() + "/CONFDESC.DAT");
    EXPECT_EQ(ctx.record_buffer.size(), 730u);
  }
}

TEST_F(ConferenceRecordsTest, RecordsPastTheEndAreNotComplete) {
  struct Case {
    const char* label;
    std::string file;
    int32_t n;
    bool complete;
  };
  // Ten records of 729 bytes fill 7290 bytes: record 9 ends exactly at the end of the file and
  // record 10 would start there. The cut record lacks a single byte, and that is enough to make it
  // incomplete.
  const Case cases[] = {
      {"last whole record", Confdesc(729, 10), 9, true},
      {"one past the last", Confdesc(729, 10), 10, false},
      {"far past the end", Confdesc(729, 10), 500, false},
      {"cut last record", Confdesc(729, 10) + std::string(728, 'x'), 10,
       false},
      {"empty file", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform p;
    RunContext& run = p.context();
    p.dir.Write("CONFDESC.DAT", c.file);
    run.board.home_directory = p.dir.path() + "/";
    run.board.max_file_area = 8;
    OpenConferenceFile(run);
    const ConferenceRecord record = ReadConferenceRecord(run, c.n);
    EXPECT_EQ(record.complete, c.complete);
    if (!c.complete) {
      EXPECT_EQ(record.name, "");
      EXPECT_EQ(record.message_path, "");
    }
  }
}

TEST_F(ConferenceRecordsTest, LengthBytesDecideTheTexts) {
  struct Case {
    const char* label;
    std::string record;
    const char* name;
    const char* path;
  };
  // These two must outlive the table, which keeps pointers into them from c_str().
  const std::string full_name(25, 'N');
  const std::string full_path(65, 'P');
  // A length above the capacity gives an empty text, not one clipped to 25 or 65 characters. The
  // other field is still read, and the record counts as complete.
  const Case cases[] = {
      {"name length 26 is no name", Record(729, full_name + "Z", "D:\\", 26),
       "", "D:\\"},
      {"name length 0", Record(729, "GONE", "D:\\", 0), "", "D:\\"},
      {"full name", Record(729, full_name, "D:\\"), full_name.c_str(),
       "D:\\"},
      {"path length 0", Record(729, "Mail", "C:\\X\\", -1, 0), "Mail", ""},
      {"path length 66", Record(729, "Mail", full_path + "Q", -1, 66),
       "Mail", ""},
      {"full path", Record(729, "Mail", full_path), "Mail",
       full_path.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform p;
    RunContext& run = p.context();
    p.dir.Write("CONFDESC.DAT", c.record);
    run.board.home_directory = p.dir.path() + "/";
    run.board.max_file_area = 1;
    OpenConferenceFile(run);
    const ConferenceRecord record = ReadConferenceRecord(run, 0);
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(record.name, c.name);
    EXPECT_EQ(record.message_path, c.path);
  }
}

TEST_F(ConferenceRecordsTest, AFileThatCannotBeOpenedEndsOnTheECodeScreenNamingIt) {
  struct Case {
    const char* label;
    bool present;
    int err;  // of the open, 0 for none
    int16_t ecode;
  };
  const Case cases[] = {
      {"missing", false, 0, 258},
      {"refused", true, EACCES, 261},
      {"failing size query", true, 0, 287},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform p;
    RunContext& run = p.context();
    if (c.present) p.dir.Write("CONFDESC.DAT", Confdesc(729, 3));
    run.board.home_directory = p.dir.path() + "/";
    run.board.max_file_area = 8;
    // Emptied so that the text checked below can only come from the open.
    run.error_context = "";
    if (c.err != 0) p.files.FailNext(FaultyFileSystem::Op::Open, c.err);
    // The expected ECode also selects the fault here, so any new case that expects 287 will have
    // its size query fail.
    if (c.ecode == 287) p.files.FailNext(FaultyFileSystem::Op::Size, EIO);
    ExpectFailure([&] { OpenConferenceFile(run); }, FailureEntry::ECodeScreen, 0);
    EXPECT_EQ(run.ecode, c.ecode);
    EXPECT_EQ(run.error_context, "Error reading " + p.dir.path() + "/CONFDESC.DAT");
  }
}

TEST_F(ConferenceRecordsTest, FailingReadEndsOnTheECodeScreen) {
  struct Case {
    const char* label;
    FaultyFileSystem::Op op;
    int32_t n;
  };
  const Case cases[] = {
      {"read of a later record", FaultyFileSystem::Op::Read, 2},
      {"rewind before record 0", FaultyFileSystem::Op::Size, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform p;
    RunContext& run = p.context();
    p.dir.Write("CONFDESC.DAT", Confdesc(729, 3));
    run.board.home_directory = p.dir.path() + "/";
    run.board.max_file_area = 8;
    // The open comes before the fault is armed: it makes a size query of its own, which would
    // otherwise use up the failure meant for the read of record 0.
    OpenConferenceFile(run);
    p.files.FailNext(c.op, EIO);
    ExpectFailure([&] { ReadConferenceRecord(run, c.n); }, FailureEntry::ECodeScreen, 0);
    // Asks only for a positive ECode, so the two faults need not give the same one.
    EXPECT_GT(run.ecode, 0);
    EXPECT_EQ(run.error_context, "Error reading " + p.dir.path() + "/CONFDESC.DAT");
  }
}

}  // namespace
}  // namespace passon
