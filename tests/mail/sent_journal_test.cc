#include "mail/sent_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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
  const std::string keep = Entry(kNow - kJournalKeepSeconds - kJournalRenewSeconds, "<keep@x>");
  const Case cases[] = {
      {"clean", keep + Entry(kNow, "<new@x>"), keep + Entry(kNow, "<new@x>"), 0, false},
      {"not offered for 30 days and a half", 
       Entry(kNow - kJournalKeepSeconds - kJournalRenewSeconds - 1, "<old@x>") + keep, keep, 1,
       true},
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

// A write a power cut tore at its end: the entry before it is whole and
// stays, and what the next run records must not be joined to it and lost.
TEST(SentJournalTest, AJournalTornAtItsEndLosesNoLaterEntry) {
  struct Case {
    const char* name;
    std::string before;
    bool b_known;
  };
  // Times of an hour ago.
  const std::string a = Entry(kNow - 3600, "<a@x>");
  const std::string b = std::to_string(kNow - 3500);
  const Case cases[] = {
      {"torn just before its LF", a + b + " <b@x>", true},
      {"torn in the middle of the id", a + b + " <b@", false},
      {"torn after the time", a + b + " ", false},
      {"a failure torn before its id", a + b + " failing " + b, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(kJournalName, c.before);
    FaultyFileSystem files;
    {
      SentJournal journal(files);
      std::string what;
      ASSERT_EQ(journal.Open(dir.path(), kNow, &what), 0) << what;
      EXPECT_EQ(journal.Contains("<b@x>"), c.b_known);
      ASSERT_EQ(journal.Record("<c@x>", kNow), 0);
    }
    SentJournal again(files);
    std::string what;
    ASSERT_EQ(again.Open(dir.path(), kNow, &what), 0) << what;
    EXPECT_TRUE(again.Contains("<a@x>"));
    EXPECT_EQ(again.Contains("<b@x>"), c.b_known);
    EXPECT_TRUE(again.Contains("<c@x>")) << dir.Read(kJournalName);
  }
}

// What each line says, and which wins when a copy has several: a copy sent
// or held stays so; a failure keeps its first time.
TEST(SentJournalTest, EntriesRecordSentHeldAndTheFirstFailure) {
  TempDir dir;
  FaultyFileSystem files;
  {
    SentJournal journal(files);
    std::string what;
    ASSERT_EQ(journal.Open(dir.path(), kNow, &what), 0);
    ASSERT_EQ(journal.RecordFailure("<f@x>", kNow), 0);
    ASSERT_EQ(journal.RecordFailure("<f@x>", kNow + kDay), 0);  // writes nothing
    ASSERT_EQ(journal.RecordFailure("<s@x>", kNow), 0);
    ASSERT_EQ(journal.Record("<s@x>", kNow + 10), 0);
    ASSERT_EQ(journal.RecordFailure("<s@x>", kNow + 20), 0);  // sent stays sent
    ASSERT_EQ(journal.RecordHeld({"<h1@x>", "<h2@x>"}, kNow + 30), 0);
    EXPECT_FALSE(journal.Contains("<f@x>"));
    EXPECT_TRUE(journal.Contains("<s@x>"));
    EXPECT_TRUE(journal.Contains("<h1@x>"));
  }
  EXPECT_EQ(dir.Read(kJournalName),
            "1800000000 failing 1800000000 <f@x>\n"
            "1800000000 failing 1800000000 <s@x>\n"
            "1800000010 <s@x>\n"
            "1800000030 held <h1@x>\n"
            "1800000030 held <h2@x>\n");
  SentJournal again(files);
  std::string what;
  ASSERT_EQ(again.Open(dir.path(), kNow + kDay, &what), 0);
  ASSERT_NE(again.Find("<f@x>"), nullptr);
  EXPECT_EQ(again.Find("<f@x>")->state, CopyState::Failing);
  EXPECT_EQ(again.Find("<f@x>")->first_failure, kNow);
  EXPECT_EQ(again.Find("<s@x>")->state, CopyState::Sent);
  EXPECT_EQ(again.Find("<h2@x>")->state, CopyState::Held);
  // Written anew with one line per copy: the superseded failure is gone.
  EXPECT_EQ(dir.Read(kJournalName),
            "1800000000 failing 1800000000 <f@x>\n"
            "1800000010 <s@x>\n"
            "1800000030 held <h1@x>\n"
            "1800000030 held <h2@x>\n");
  // A failure line after a sent one (pieced together by hand, a clock set
  // back) never makes the copy go again.
  TempDir other;
  other.Write(kJournalName, "100 <s@x>\n200 failing 50 <s@x>\n");
  SentJournal pieced(files);
  ASSERT_EQ(pieced.Open(other.path(), 300, &what), 0);
  EXPECT_TRUE(pieced.Contains("<s@x>"));
}

// An entry is kept until 30 days after the last run that offered its copy:
// offered on day 0, 29 and 58 it is known all along; 31 days without an
// offer and it is gone.
TEST(SentJournalTest, AnEntryLivesThirtyDaysFromTheLastOffer) {
  TempDir dir;
  FaultyFileSystem files;
  {
    SentJournal journal(files);
    std::string what;
    ASSERT_EQ(journal.Open(dir.path(), kNow, &what), 0);
    ASSERT_EQ(journal.Record("<a@x>", kNow), 0);
    ASSERT_EQ(journal.RecordFailure("<f@x>", kNow), 0);
  }
  for (int day : {29, 58}) {
    SCOPED_TRACE(day);
    SentJournal journal(files);
    std::string what;
    ASSERT_EQ(journal.Open(dir.path(), kNow + day * kDay, &what), 0);
    EXPECT_TRUE(journal.Contains("<a@x>"));
    ASSERT_NE(journal.Find("<f@x>"), nullptr);
    EXPECT_EQ(journal.Find("<f@x>")->first_failure, kNow);  // the queue days count on
    ASSERT_EQ(journal.Offered("<a@x>", kNow + day * kDay), 0);
    ASSERT_EQ(journal.Offered("<f@x>", kNow + day * kDay), 0);
  }
  SentJournal late(files);
  std::string what;
  ASSERT_EQ(late.Open(dir.path(), kNow + (58 + 31) * kDay, &what), 0);
  EXPECT_EQ(late.Find("<a@x>"), nullptr);
  EXPECT_EQ(late.Find("<f@x>"), nullptr);
  EXPECT_EQ(late.dropped(), 2);
}

// A batch offered every 15 minutes for days: the journal stays at a line
// or two per copy, renewed at most every 12 hours.
TEST(SentJournalTest, OfferingABatchOftenDoesNotMakeTheJournalGrow) {
  TempDir dir;
  FaultyFileSystem files;
  int64_t now = kNow;
  {
    SentJournal journal(files);
    std::string what;
    ASSERT_EQ(journal.Open(dir.path(), now, &what), 0);
    ASSERT_EQ(journal.Record("<a@x>", now), 0);
    ASSERT_EQ(journal.Record("<b@x>", now), 0);
  }
  int renewals = 0;
  for (int run = 0; run < 3 * 96; ++run) {
    now += 15 * 60;
    SentJournal journal(files);
    std::string what;
    ASSERT_EQ(journal.Open(dir.path(), now, &what), 0);
    const size_t before = dir.Read(kJournalName).size();
    ASSERT_EQ(journal.Offered("<a@x>", now), 0);
    ASSERT_EQ(journal.Offered("<b@x>", now), 0);
    const std::string bytes = dir.Read(kJournalName);
    if (bytes.size() != before) ++renewals;
    ASSERT_LE(std::count(bytes.begin(), bytes.end(), '\n'), 4) << bytes;
  }
  EXPECT_EQ(renewals, 6);
}

// A failure while the journal is written anew leaves the old one whole, so
// nothing it recorded is forgotten.
TEST(SentJournalTest, AFailedRewriteLeavesTheOldJournal) {
  const std::string before = Entry(kNow - kJournalKeepSeconds - kJournalRenewSeconds - 10, "<old@x>") +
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
