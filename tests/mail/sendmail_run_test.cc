#include "mail/sendmail_run.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mail/sent_journal.h"
#include "support/export_writer.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

constexpr char kFrom[] = "bbs@example.org";

// A copy of JOHN DOE's message of 2 January 1993, forwarded on 15 March
// 1994.
ExportCopy CopyOf(const std::string& recipient, const std::string& text) {
  return ExportCopy{.recipient = recipient,
                    .sender = "JOHN DOE",
                    .subject = "Hello",
                    .date_text = "01/02/93",
                    .time_text = "12:34:56",
                    .forwarded_date = "03-15-94",
                    .forwarded_time = "21:05:09",
                    .text = text};
}

// The export file passon writes of them.
std::string FileOf(const std::vector<ExportCopy>& copies) {
  TempDir scratch;
  return WriteExportWithPasson(scratch.path(), copies);
}

// The fakes, a sendmail program in bin/ of the scratch directory, and the
// export file data/PASSON.MSG.
struct SendmailFixture : ::testing::Test {
  TempDir dir;
  FakeClock clock;
  FaultyFileSystem files;
  FakeEnvironment environment;
  FakeProcessRunner processes;
  FakeStandardStreams streams;
  SendmailHost host{clock, files, environment, processes, streams};
  std::string sendmail;
  std::string export_file;

  SendmailFixture() {
    dir.MakeDir("data");
    dir.Write("bin/sendmail", "#!/bin/sh\n");
    sendmail = dir.Path("bin/sendmail");
    ::chmod(sendmail.c_str(), 0755);
    export_file = dir.Path("data/PASSON.MSG");
    environment.vars = {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}};
  }
  int Run(const std::string& name = "") {
    SendmailRun run(host);
    const int status = RunSendmail(run, name.empty() ? export_file : name);
    totals = run.totals;
    return status;
  }
  std::vector<std::string> Recipients() const {
    std::vector<std::string> to;
    for (const auto& call : processes.calls) to.push_back(call.arguments.back());
    return to;
  }
  std::string Journal() const { return dir.Read("data/" + std::string(kJournalName)); }
  bool SaidOnError(const std::string& text) const {
    for (const std::string& line : streams.err) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  SendmailTotals totals;
};

TEST_F(SendmailFixture, EachCopyGoesToSendmailWithoutAShellAndIsRecordedOnDiskAtOnce) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("john@example.org", "one"),
                                       CopyOf("mary@example.net", "two")}));
  clock.unix_seconds = 1800000000;
  processes.on_run = [&](const FakeProcessRunner::Call&) {
    // The copy before this one is in the journal, synced, before this one
    // goes.
    files.journal.push_back("run");
  };
  EXPECT_EQ(Run(), kSendmailOk);
  ASSERT_EQ(processes.calls.size(), 2u);
  for (const auto& call : processes.calls) {
    EXPECT_EQ(call.program, sendmail);
    EXPECT_EQ(call.arguments.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(call.arguments.begin(), call.arguments.begin() + 4),
              (std::vector<std::string>{"-oi", "-f", kFrom, "--"}));
  }
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"john@example.org", "mary@example.net"}));
  EXPECT_NE(processes.calls[0].input.find("To: john@example.org\n"), std::string::npos);
  EXPECT_NE(processes.calls[1].input.find("\n\ntwo\n"), std::string::npos);
  EXPECT_EQ(processes.calls[0].input.find('\r'), std::string::npos);

  const std::string journal_path = dir.Path("data/PASSON.JNL");
  EXPECT_EQ(files.journal, (std::vector<std::string>{"run", "sync " + journal_path, "run",
                                                     "sync " + journal_path}));
  const std::string journal = Journal();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2);
  EXPECT_EQ(journal.rfind("1800000000 <passon.", 0), 0u) << journal;
  EXPECT_EQ(totals.sent, 2);
  EXPECT_EQ(streams.out.back(),
            "passon-sendmail: 2 copies: 2 sent, 0 sent before, 0 not mailed, 0 failed");
  EXPECT_TRUE(streams.err.empty());
}

TEST_F(SendmailFixture, WhatTheJournalHoldsIsNotSentAgainAndTwinCopiesBothGo) {
  // Two copies that hold the same (a message posted twice) and one other.
  const ExportCopy twin = CopyOf("john@example.org", "same");
  dir.Write("data/PASSON.MSG", FileOf({twin, CopyOf("mary@example.net", "other"), twin}));
  EXPECT_EQ(Run(), kSendmailOk);
  EXPECT_EQ(processes.calls.size(), 3u);
  const std::string journal = Journal();

  // A run the marks send again: nothing goes twice.
  processes.calls.clear();
  streams.out.clear();
  EXPECT_EQ(Run(), kSendmailOk);
  EXPECT_TRUE(processes.calls.empty());
  EXPECT_EQ(totals.sent_before, 3);
  EXPECT_EQ(Journal(), journal);

  // With only the first twin recorded, the second still goes.
  dir.Write("data/PASSON.JNL", journal.substr(0, journal.find('\n') + 1));
  EXPECT_EQ(Run(), kSendmailOk);
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"mary@example.net", "john@example.org"}));
}

TEST_F(SendmailFixture, ACopyForALocalNameIsToldOfAndNotMailed) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("LOCAL ONLY", "x"), CopyOf("a@b.c", "y")}));
  EXPECT_EQ(Run(), kSendmailOk);
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"a@b.c"}));
  EXPECT_TRUE(SaidOnError(
      "passon-sendmail: copy 1 of 2: \"LOCAL ONLY\" is no mail address (a user without one in "
      "PASSON.CFG); not mailed"));
  EXPECT_EQ(totals.not_mailed, 1);
}

// A copy the mail system does not take is left for the next run; the
// others still go, and the run tells passon to try again.
TEST_F(SendmailFixture, ARefusedCopyIsLeftForTheNextRunAndTheOthersGo) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1"), CopyOf("d@e.f", "2"),
                                       CopyOf("g@h.i", "3")}));
  processes.output = {"smtp: connection refused"};
  processes.on_run = [&](const FakeProcessRunner::Call& call) {
    processes.outcome = call.arguments.back() == "d@e.f" ? FakeProcessRunner::Exited(69)
                        : call.arguments.back() == "g@h.i" ? FakeProcessRunner::Killed(9)
                                                           : FakeProcessRunner::Exited(0);
  };
  EXPECT_EQ(Run(), kSendmailTryAgain);
  EXPECT_EQ(processes.calls.size(), 3u);
  const std::string journal = Journal();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 1);
  EXPECT_TRUE(SaidOnError("passon-sendmail: sendmail: smtp: connection refused"));
  EXPECT_TRUE(SaidOnError("copy 2 of 3 to d@e.f: " + sendmail +
                          " did not take it (exit status 69); left for the next run"));
  EXPECT_TRUE(SaidOnError("copy 3 of 3 to g@h.i: " + sendmail +
                          " did not take it (killed by signal 9); left for the next run"));
  EXPECT_EQ(streams.err.back(),
            "passon-sendmail: 3 copies: 1 sent, 0 sent before, 0 not mailed, 2 failed");

  // The next run, the mail system mended: only the two that did not go.
  processes.calls.clear();
  processes.on_run = nullptr;
  processes.outcome = FakeProcessRunner::Exited(0);
  EXPECT_EQ(Run(), kSendmailOk);
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"d@e.f", "g@h.i"}));
}

TEST_F(SendmailFixture, AJournalThatCannotBeWrittenStopsTheDeliveryAtOnce) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1"), CopyOf("d@e.f", "2")}));
  files.FailOn(FaultyFileSystem::Op::Sync, "PASSON.JNL", ENOSPC);
  EXPECT_EQ(Run(), kSendmailJournalFailed);
  // The first went and could not be recorded: nothing more is sent, so at
  // most that one goes again.
  EXPECT_EQ(processes.calls.size(), 1u);
  EXPECT_TRUE(SaidOnError("but the journal " + dir.Path("data/PASSON.JNL") + " cannot be written"));
}

TEST_F(SendmailFixture, ASendmailThatCannotBeStartedIsASettingToMend) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1"), CopyOf("d@e.f", "2")}));
  processes.outcome = FakeProcessRunner::NotStarted(EACCES);
  EXPECT_EQ(Run(), kSendmailBadSetting);
  EXPECT_EQ(processes.calls.size(), 1u);
  EXPECT_TRUE(SaidOnError("cannot run " + sendmail));
  EXPECT_EQ(streams.err.back(),
            "passon-sendmail: 2 copies: 0 sent, 0 sent before, 0 not mailed, 1 failed");

}

// Every problem found before the first copy: nothing is handed over, and
// no journal is made.
TEST_F(SendmailFixture, SettingsAndTheFileAreCheckedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string file;  // the export file's bytes; "-" none
    std::string argument;
    int status;
    std::string said;
  };
  const std::string good = FileOf({CopyOf("a@b.c", "1")});
  dir.Write("notrun", "#!/bin/sh\n");
  ::chmod(dir.Path("notrun").c_str(), 0644);
  dir.Write("sendmail", "#!/bin/sh\n");  // in the working directory
  ::chmod(dir.Path("sendmail").c_str(), 0755);
  const Case cases[] = {
      {"no sender address", {{"PASSON_SENDMAIL", sendmail}}, good, "", kSendmailBadSetting,
       "passon-sendmail: PASSON_MAIL_FROM is not set: it must hold the board's own address, for "
       "example bbs@example.org; nothing sent"},
      {"an empty sender address", {{"PASSON_MAIL_FROM", ""}}, good, "", kSendmailBadSetting,
       "PASSON_MAIL_FROM is not set"},
      {"a sender with a name", {{"PASSON_MAIL_FROM", "BBS <bbs@example.org>"}}, good, "",
       kSendmailBadSetting,
       "passon-sendmail: PASSON_MAIL_FROM is not a plain mail address (user@domain): BBS "
       "<bbs@example.org>; nothing sent"},
      {"an empty sendmail", {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", ""}}, good, "",
       kSendmailBadSetting, "PASSON_SENDMAIL is empty"},
      {"a sendmail that cannot run",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", dir.Path("notrun")}}, good, "",
       kSendmailBadSetting,
       "PASSON_SENDMAIL names no program that can be run: " + dir.Path("notrun")},
      {"a name only an empty PATH element would find",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", "sendmail"}, {"PATH", ":/nonexistent"}},
       good, "", kSendmailBadSetting, "names no program that can be run: sendmail (looked for along PATH)"},
      {"a DOS name without the host's name", {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}},
       good, "C:\\WC\\PASSON.MSG", kSendmailBadSetting,
       "C:\\WC\\PASSON.MSG is a DOS name and PASSON_EXPORT_FILE does not name the host's file"},
      {"no export file", {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}}, "-", "",
       kSendmailNoExport, "cannot read " + dir.Path("data/PASSON.MSG") + ": No such file"},
      {"a damaged export file", {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}},
       good.substr(0, good.size() - 1), "", kSendmailMalformedExport,
       ": not an export file of PASSON's; nothing sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    environment.vars = c.env;
    files.cwd = dir.path();
    std::filesystem::remove(export_file);
    if (c.file != "-") dir.Write("data/PASSON.MSG", c.file);
    streams.err.clear();
    processes.calls.clear();
    EXPECT_EQ(Run(c.argument), c.status);
    EXPECT_TRUE(processes.calls.empty());
    EXPECT_TRUE(SaidOnError(c.said)) << (streams.err.empty() ? "" : streams.err.back());
    EXPECT_FALSE(dir.Exists("data/PASSON.JNL"));
  }
}

TEST_F(SendmailFixture, ASendmailNamedIsLookedForAlongPathAndADosNameReadsTheHostsFile) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1")}));
  environment.vars = {{"PASSON_MAIL_FROM", kFrom},
                      {"PASSON_SENDMAIL", "sendmail"},
                      {"PATH", "/nonexistent::" + dir.Path("bin")},
                      {"PASSON_EXPORT_FILE", export_file}};
  EXPECT_EQ(Run("C:\\WC\\PASSON.MSG"), kSendmailOk);
  ASSERT_EQ(processes.calls.size(), 1u);
  EXPECT_EQ(processes.calls[0].program, sendmail);
}

TEST_F(SendmailFixture, WithoutASettingTheHostsOwnSendmailIsUsed) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1")}));
  environment.vars = {{"PASSON_MAIL_FROM", kFrom}};
  FileKind kind = FileKind::None;
  if (files.Stat(kDefaultSendmail, &kind) == 0) {
    EXPECT_EQ(Run(), kSendmailOk);
    ASSERT_EQ(processes.calls.size(), 1u);
    EXPECT_EQ(processes.calls[0].program, kDefaultSendmail);
  } else {
    EXPECT_EQ(Run(), kSendmailBadSetting);
    EXPECT_TRUE(SaidOnError("names no program that can be run: /usr/sbin/sendmail; nothing sent"));
  }
}

// While one passon-sendmail delivers a file, another on the same file
// sends nothing and asks to be run again later.
TEST_F(SendmailFixture, ASecondDeliveryOfTheSameFileWaitsForTheNextRun) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1")}));
  PosixFileSystem other;
  int handle = -1;
  ASSERT_EQ(other.Open(export_file, OpenMode::Read, &handle), 0);
  ASSERT_EQ(other.LockFile(handle), 0);
  EXPECT_EQ(Run(), kSendmailTryAgain);
  EXPECT_TRUE(processes.calls.empty());
  EXPECT_TRUE(SaidOnError("another passon-sendmail is delivering " + export_file + "; nothing sent"));
  other.Close(handle);
  EXPECT_EQ(Run(), kSendmailOk);
  EXPECT_EQ(processes.calls.size(), 1u);
  EXPECT_EQ(streams.out.back(),
            "passon-sendmail: 1 copy: 1 sent, 0 sent before, 0 not mailed, 0 failed");
}

}  // namespace
}  // namespace passon::test
