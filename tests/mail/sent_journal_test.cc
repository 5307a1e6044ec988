#include "mail/sent_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/fakes.h"

namespace passon::test {
namespace {

constexpr int64_t kNow = 1800000000;
constexpr int64_t kDay = 24 * 3600;

std::string Entry(int64_t when, const std::string& id) {
  return std::to_string(when) + " " + id + "\n";
}

TEST(SentJournalTest, WhatWasRecordedIsThereForTheNextRunAndTheFileIsPrivate) {
  TempDir dir;
  FaultyFileSystem files;
  {
    SentJournal journal(files);
    std::string what;
    ASSERT_EQ(journal.Open(dir.path(), kNow, &what), 0) << what;
    EXPECT_FALSE(journal.Contains("<a@x>"));
    EXPECT_EQ(journal.Record("<a@x>", kNow), 0);
    EXPECT_EQ(journal.Record("<b@x>", kNow + 5), 0);
    EXPECT_TRUE(journal.Contains("<a@x>"));
  }
  EXPECT_EQ(dir.Read(kJournalName), Entry(kNow, "<a@x>") + Entry(kNow + 5, "<b@x>"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path(kJournalName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Each entry is on disk before Record returns.
  EXPECT_EQ(files.journal, (std::vector<std::string>{"sync " + dir.Path(kJournalName),
                                                     "sync " + dir.Path(kJournalName)}));

  SentJournal again(files);
  std::string what;
  ASSERT_EQ(again.Open(dir.path(), kNow + kDay, &what), 0);
  EXPECT_TRUE(again.Contains("<a@x>"));
  EXPECT_TRUE(again.Contains("<b@x>"));
  EXPECT_FALSE(again.Contains("<c@x>"));
  EXPECT_EQ(again.dropped(), 0);
}

// Old entries and torn lines go when the journal is opened, by a new file
// put in the old one's place; a clean journal is left as it is.
TEST(SentJournalTest, OldAndTornEntriesAreDroppedByWritingTheJournalAnew) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // the file once opened
    int dropped;
    bool rewritten;
  };
  const std::string keep = Entry(kNow - kJournalKeepSeconds, "<keep@x>");
  const Case cases[] = {
      {"clean", keep + Entry(kNow, "<new@x>"), keep + Entry(kNow, "<new@x>"), 0, false},
      {"one day too old", Entry(kNow - kJournalKeepSeconds - 1, "<old@x>") + keep, keep, 1, true},
      {"a line torn by a power cut", keep + "17999", keep, 1, true},
      {"a torn id", keep + "1800000000 <half", keep, 1, true},
      {"no blank", "1800000000<x@y>\n" + keep, keep, 1, true},
      {"no time", " <x@y>\n" + keep, keep, 1, true},
      {"an id with a blank", "1800000000 <x @y>\n" + keep, keep, 1, true},
      {"an empty line", "\n" + keep, keep, 1, true},
      {"a clock set back keeps its entry", Entry(kNow + kDay, "<later@x>"),
       Entry(kNow + kDay, "<later@x>"), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(kJournalName, c.before);
    FaultyFileSystem files;
    SentJournal journal(files);
    std::string what;
    ASSERT_EQ(journal.Open(dir.path(), kNow, &what), 0) << what;
    EXPECT_EQ(journal.dropped(), c.dropped);
    EXPECT_TRUE(journal.Contains("<keep@x>") || !c.after.starts_with(keep));
    EXPECT_FALSE(journal.Contains("<old@x>"));
    // A new entry after a torn line stands on a line of its own.
    ASSERT_EQ(journal.Record("<next@x>", kNow), 0);
    EXPECT_EQ(dir.Read(kJournalName), c.after + Entry(kNow, "<next@x>"));
    EXPECT_FALSE(dir.Exists(kNewJournalName));
    const std::vector<std::string> rewrite = {
        "sync " + dir.Path(kNewJournalName),
        "rename " + dir.Path(kNewJournalName) + " " + dir.Path(kJournalName),
        "syncdir " + dir.path()};
    std::vector<std::string> expected = c.rewritten ? rewrite : std::vector<std::string>{};
    expected.push_back("sync " + dir.Path(kJournalName));
    EXPECT_EQ(files.journal, expected);
  }
}

// A failure while the journal is written anew leaves the old one whole, so
// nothing it recorded is forgotten.
TEST(SentJournalTest, AFailedRewriteLeavesTheOldJournal) {
  const std::string before = Entry(kNow - kJournalKeepSeconds - 10, "<old@x>") +
                             Entry(kNow, "<keep@x>");
  for (FaultyFileSystem::Op op :
       {FaultyFileSystem::Op::Write, FaultyFileSystem::Op::Sync, FaultyFileSystem::Op::Rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    TempDir dir;
    dir.Write(kJournalName, before);
    FaultyFileSystem files;
    files.FailNext(op, ENOSPC);
    SentJournal journal(files);
    std::string what;
    EXPECT_EQ(journal.Open(dir.path(), kNow, &what), ENOSPC);
    EXPECT_NE(what.find(kJournalName), std::string::npos) << what;
    EXPECT_EQ(dir.Read(kJournalName), before);
  }
}

TEST(SentJournalTest, ALinkInTheJournalsPlaceIsRefusedAndNothingIsWrittenThroughIt) {
  TempDir dir;
  dir.Write("victim", "keep");
  ASSERT_EQ(::symlink(dir.Path("victim").c_str(), dir.Path(kJournalName).c_str()), 0);
  FaultyFileSystem files;
  SentJournal journal(files);
  std::string what;
  EXPECT_EQ(journal.Open(dir.path(), kNow, &what), ELOOP);
  EXPECT_EQ(what, "cannot open the journal " + dir.Path(kJournalName));
  EXPECT_EQ(dir.Read("victim"), "keep");
}

TEST(SentJournalTest, AFailedAppendIsReported) {
  TempDir dir;
  FaultyFileSystem files;
  SentJournal journal(files);
  std::string what;
  ASSERT_EQ(journal.Open(dir.path(), kNow, &what), 0);
  files.FailNext(FaultyFileSystem::Op::Write, ENOSPC);
  EXPECT_EQ(journal.Record("<a@x>", kNow), ENOSPC);
  EXPECT_FALSE(journal.Contains("<a@x>"));
  files.FailNext(FaultyFileSystem::Op::Sync, EIO);
  EXPECT_EQ(journal.Record("<b@x>", kNow), EIO);
  EXPECT_FALSE(journal.Contains("<b@x>"));
}

}  // namespace
}  // namespace passon::test
