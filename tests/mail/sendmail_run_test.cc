/*
 * Runs whole deliveries through RunSendmail, from an export file on disk to the mails handed to a
 * process runner that records calls instead of starting programs. The tests check exit status,
 * totals, messages, journal and notices. What one run leaves for the next is the journal in data/
 * and the copies in the fixture's kept map, so calling Run again acts as a later run. Recorded
 * calls, notices and output pile up across runs, and a test clears them when it wants to see one
 * run alone. A test picks each call's outcome beforehand or in on_run.
 */
#include "mail/sendmail_run.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mail/export_reader.h"
#include "mail/sent_journal.h"
#include "platform/posix_file_system.h"
#include "services/exit_status.h"
#include "support/export_writer.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

// The envelope sender and, with PASSON_RETURN_TO unset, also the recipient of the notice. Several
// on_run handlers tell the notice from a copy by this address.
constexpr char kFrom[] = "bbs@example.org";

// A copy of JOHN DOE's message of 2 January 1993, forwarded on 15 March
// 1994.
ExportCopy CopyOf(const std::string& recipient, const std::string& text) {
  // Recipient and text are all that varies, so two copies made with the same two arguments are the
  // identical twins some tests need.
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
  // Written in a directory of its own and returned as bytes, so nothing appears in the fixture's
  // data/ until a test puts it there.
  TempDir scratch;
  return WriteExportWithPasson(scratch.path(), copies);
}

// A hold folder that keeps its copies in memory, and can be made to fail.
class FakeHeldCopies : public HeldCopies {
 public:
  struct Kept {
    std::string mail;  // as kept: the reason line first
    std::string path;
  };
  // The map and the error belong to the fixture, as each run makes a new object of this class. The
  // error is read through its pointer at each Hold, so a test can set it at any time before the
  // run.
  explicit FakeHeldCopies(std::map<std::string, Kept>* kept, int* fail)
      : kept_(kept), fail_(fail) {}
  // A copy that is not there is no error: the result is still 0, with found set to false and mail
  // and path left as they were.
  int Find(std::string_view id, bool* found, std::string* mail, std::string* path) override {
    // The id is made a std::string because this map, with its default comparison, cannot be
    // searched by a string_view.
    const auto it = kept_->find(std::string(id));
    *found = it != kept_->end();
    if (*found) {
      *mail = it->second.mail;
      *path = it->second.path;
    }
    return 0;
  }
  int Hold(std::string_view id, std::string_view mail, std::string_view reason, int64_t,
           std::string* kept, std::string* path) override {
    // Fails before anything is stored, so a failed Hold leaves no entry and sets neither kept nor
    // path.
    if (*fail_ != 0) return *fail_;
    // The entry is made here, before size() is read for the path below; the first copy is
    // therefore HLD/new/1 and the second HLD/new/2.
    Kept& entry = (*kept_)[std::string(id)];
    // The reason goes in front as a header line of its own. The caller gets this text back, and
    // the tests expect the notice to carry it instead of the mail as passed in.
    entry.mail = "X-PASSON-Held: " + std::string(reason) + "\n" + std::string(mail);
    entry.path = "HLD/new/" + std::to_string(kept_->size());
    *kept = entry.mail;
    *path = entry.path;
    return 0;
  }
  // The name that messages and the notice's header give for the folder.
  std::string Where() const override { return "HLD"; }

 private:
  std::map<std::string, Kept>* kept_;
  int* fail_;
};

constexpr char kNoticeStart[] = "NOTICE\n";

// The fakes, a sendmail program in bin/ of the scratch directory, and the
// export file data/PASSON.MSG.
struct SendmailFixture : ::testing::Test {
  TempDir dir;
  FakeClock clock;
  FaultyFileSystem files;
  FakeEnvironment environment;
  FakeProcessRunner processes;
  FakeStandardStreams streams;
  // Has to come after the fakes it is built from, because members are constructed in the order
  // they are declared.
  SendmailHost host{clock, files, environment, processes, streams};
  std::string sendmail;
  std::string export_file;
  std::map<std::string, FakeHeldCopies::Kept> kept;  // the hold folder, by Message-ID
  // The errno that Hold returns; 0 lets it succeed.
  int hold_error = 0;
  std::string folder_dir;  // the directory the run opened the folder for
  std::vector<std::vector<HeldCopy>> notices;  // what each notice listed
  std::vector<HeldNoticeHeader> notice_headers;

  SendmailFixture() {
    dir.MakeDir("data");
    dir.Write("bin/sendmail", "#!/bin/sh\n");
    sendmail = dir.Path("bin/sendmail");
    ::chmod(sendmail.c_str(), 0755);
    export_file = dir.Path("data/PASSON.MSG");
    // PATH is not set, since PASSON_SENDMAIL gives the program's path. Tests that look a bare name
    // up replace the whole map.
    environment.vars = {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}};
  }
  // Does one delivery with a new SendmailRun, so no totals or other state of the run object carry
  // over from the call before. An empty name means the fixture's export file.
  int Run(const std::string& name = "") {
    // The two parts of holding that the run is given: one opens the folder for a directory, the
    // other writes the notice's text. Both note what they were called with in the fixture. The
    // parameter dir hides the scratch directory of the same name.
    HoldingModules holding{
        [this](const std::string& dir) -> std::unique_ptr<HeldCopies> {
          folder_dir = dir;
          return std::make_unique<FakeHeldCopies>(&kept, &hold_error);
        },
        [this](const std::vector<HeldCopy>& held, const HeldNoticeHeader& header) {
          notices.push_back(held);
          notice_headers.push_back(header);
          std::string text = kNoticeStart;
          for (const HeldCopy& copy : held) text += copy.mail;
          return text;
        }};
    SendmailRun run(host, std::move(holding));
    const int status = RunSendmail(run, name.empty() ? export_file : name);
    // Copied out because the run object ends with this function, while the tests look at the
    // totals afterwards.
    totals = run.totals;
    return status;
  }
  // The recipient is the last argument, after "--". A notice is handed over like a copy, so its
  // address appears in this list too.
  std::vector<std::string> Recipients() const {
    std::vector<std::string> to;
    for (const auto& call : processes.calls) to.push_back(call.arguments.back());
    return to;
  }
  std::string Journal() const { return dir.Read("data/" + std::string(kJournalName)); }
  // A part of a line is enough here, which lets a test leave out the beginning or the end of a
  // long message.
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
  // A fixed time, so that the start of the journal's first line can be compared literally further
  // down.
  clock.unix_seconds = 1800000000;
  // Puts a mark for each call among the file system's sync records. One list then shows the order
  // of both: run, sync, run, sync.
  processes.on_run = [&](const FakeProcessRunner::Call&) {
    // The copy before this one is in the journal, synced, before this one
    // goes.
    files.journal.push_back("run");
  };
  EXPECT_EQ(Run(), kExitOk);
  // Stops the test if the number is wrong, as the two calls are reached by index below.
  ASSERT_EQ(processes.calls.size(), 2u);
  for (const auto& call : processes.calls) {
    EXPECT_EQ(call.program, sendmail);
    EXPECT_EQ(call.arguments.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(call.arguments.begin(), call.arguments.begin() + 4),
              (std::vector<std::string>{"-oi", "-f", kFrom, "--"}));
    // Its time limit, dying with passon-sendmail, its input's file beside
    // the export file.
    EXPECT_EQ(call.options.time_limit_seconds, 300);
    EXPECT_EQ(call.options.lifetime, ChildLifetime::DiesWithCaller);
    EXPECT_EQ(call.options.input_directory, dir.Path("data"));
  }
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"john@example.org", "mary@example.net"}));
  EXPECT_NE(processes.calls[0].input.find("To: john@example.org\n"), std::string::npos);
  // The first line break ends the last header line and the second is the blank line, so this finds
  // the text as the start of the body.
  EXPECT_NE(processes.calls[1].input.find("\n\ntwo\n"), std::string::npos);
  // The program must get plain line feeds; a carriage return anywhere in the mail fails the test.
  EXPECT_EQ(processes.calls[0].input.find('\r'), std::string::npos);

  const std::string journal_path = dir.Path("data/PASSON.JNL");
  EXPECT_EQ(files.journal, (std::vector<std::string>{"run", "sync " + journal_path, "run",
                                                     "sync " + journal_path}));
  const std::string journal = Journal();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2);
  // rfind with position 0 can match at the very start and nowhere else, which makes this a test of
  // how the journal begins.
  EXPECT_EQ(journal.rfind("1800000000 <passon.", 0), 0u) << journal;
  EXPECT_EQ(totals.sent, 2);
  // With nothing failed the summary goes to standard output; the runs with failed copies further
  // down expect it on standard error.
  EXPECT_EQ(streams.out.back(),
            "passon-sendmail: 2 copies: 2 sent, 0 sent before, 0 held, 0 not mailed, 0 failed");
  EXPECT_TRUE(streams.err.empty());
}

TEST_F(SendmailFixture, WhatTheJournalHoldsIsNotSentAgain) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("john@example.org", "one"),
                                       CopyOf("mary@example.net", "other")}));
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(processes.calls.size(), 2u);
  const std::string journal = Journal();

  // A run the marks send again: nothing goes twice.
  processes.calls.clear();
  streams.out.clear();
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_TRUE(processes.calls.empty());
  EXPECT_EQ(totals.sent_before, 2);
  // The clock has not moved between the runs, so the journal must come out byte for byte the same.
  EXPECT_EQ(Journal(), journal);

  // With only the first recorded, the second still goes.
  dir.Write("data/PASSON.JNL", journal.substr(0, journal.find('\n') + 1));
  // The journal was cut after its first line, john's. Mary's copy has no record any more and is
  // the one that goes.
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"mary@example.net"}));
}

// Two board messages alike in recipient, sender, subject, date, time and
// text (a cross-post in the same second) are one mail: the export file
// cannot tell them from one message offered again. Mailed once, whether
// they come in one file or in two runs.
TEST_F(SendmailFixture, IdenticalCopiesAreOneMailInOneRunAndInTwo) {
  const ExportCopy twin = CopyOf("john@example.org", "same");
  dir.Write("data/PASSON.MSG", FileOf({twin, CopyOf("mary@example.net", "other"), twin}));
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"john@example.org", "mary@example.net"}));
  EXPECT_EQ(totals.sent, 2);
  // The twin in the same file counts as sent before, even though the first went out moments
  // earlier in this very run.
  EXPECT_EQ(totals.sent_before, 1);
  EXPECT_NE(std::find_if(streams.out.begin(), streams.out.end(),
                         [](const std::string& line) {
                           // The expected text stops at "(<" because the Message-ID follows.
                           return line.starts_with(
                               "copy 3 of 3 to john@example.org: the same mail as copy 1 (<");
                         }),
            streams.out.end());
  EXPECT_EQ(streams.out.back(),
            "passon-sendmail: 3 copies: 2 sent, 1 sent before, 0 held, 0 not mailed, 0 failed");

  // The second in a later run's file.
  processes.calls.clear();
  dir.Write("data/PASSON.MSG", FileOf({twin}));
  // The file now holds the twin alone, as copy 1 of 1. It is known by its record in the journal
  // and not by its place in the file.
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_TRUE(processes.calls.empty());
  EXPECT_EQ(totals.sent_before, 1);

  // Twins whose first fails for now: the second is not handed over either,
  // and both wait for the next run.
  std::filesystem::remove(dir.Path("data/PASSON.JNL"));
  processes.calls.clear();
  // Exit status 69 counts as a failure for now, so the first twin gets no record as sent or held.
  processes.outcome = FakeProcessRunner::Exited(69);
  dir.Write("data/PASSON.MSG", FileOf({twin, twin}));
  EXPECT_EQ(Run(), kExitTemporaryFailure);
  EXPECT_EQ(processes.calls.size(), 1u);
  // Both count as failed, although the program was run once: the second twin shares the fate of
  // the first.
  EXPECT_EQ(totals.failed, 2);
}

TEST_F(SendmailFixture, ACopyForALocalNameIsToldOfAndNotMailed) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("LOCAL ONLY", "x"), CopyOf("a@b.c", "y")}));
  // A name without "@" is an expected case and leaves the exit status good. It is not held either,
  // unlike "john@", which has the sign but no domain.
  EXPECT_EQ(Run(), kExitOk);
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
  // What the program prints; the run is expected to pass it on to standard error with "sendmail: "
  // in front.
  processes.output = {"smtp: connection refused"};
  processes.on_run = [&](const FakeProcessRunner::Call& call) {
    processes.outcome = call.arguments.back() == "d@e.f" ? FakeProcessRunner::Exited(69)
                        : call.arguments.back() == "g@h.i" ? FakeProcessRunner::Killed(9)
                                                           : FakeProcessRunner::Exited(0);
  };
  EXPECT_EQ(Run(), kExitTemporaryFailure);
  // A refusal concerns one copy, so the third is still tried after the second has failed.
  EXPECT_EQ(processes.calls.size(), 3u);
  // One accepted; the two others recorded as failing since now, for the
  // queue days.
  const std::string journal = Journal();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 3) << journal;
  // The accepted copy's line comes first, so find('\n') + 1 is where the second line starts. Nine
  // digits of time come before " failing", and the same 763765509 after it is the moment of the
  // first failure.
  EXPECT_EQ(journal.find(" failing 763765509 <"), journal.find('\n') + 1 + 9) << journal;
  EXPECT_TRUE(SaidOnError("passon-sendmail: sendmail: smtp: connection refused"));
  EXPECT_TRUE(SaidOnError("copy 2 of 3 to d@e.f: " + sendmail +
                          " did not take it (exit status 69); left for the next run"));
  EXPECT_TRUE(SaidOnError("copy 3 of 3 to g@h.i: " + sendmail +
                          " did not take it (killed by signal 9); left for the next run"));
  EXPECT_EQ(streams.err.back(),
            "passon-sendmail: 3 copies: 1 sent, 0 sent before, 0 held, 0 not mailed, 2 failed");

  // The next run, the mail system mended: only the two that did not go.
  processes.calls.clear();
  processes.on_run = nullptr;
  processes.outcome = FakeProcessRunner::Exited(0);
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"d@e.f", "g@h.i"}));
}

TEST_F(SendmailFixture, AJournalThatCannotBeWrittenStopsTheDeliveryAtOnce) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1"), CopyOf("d@e.f", "2")}));
  // The program takes the mail and then the sync fails: the copy is out, but its record is not
  // known to be on disk.
  files.FailOn(FaultyFileSystem::Op::Sync, "PASSON.JNL", ENOSPC);
  // This ends with the status for an input or output error, not with the one for a temporary
  // failure that a refused copy gives.
  EXPECT_EQ(Run(), kExitIoError);
  // The first went and could not be recorded: nothing more is sent, so at
  // most that one goes again.
  EXPECT_EQ(processes.calls.size(), 1u);
  EXPECT_TRUE(SaidOnError("but the journal " + dir.Path("data/PASSON.JNL") + " cannot be written"));
}

// A mail that cannot be handed over (its input file cannot be made on a
// full disk, the program cannot be run) or a call that gets no answer in
// time: that copy fails for now, and the rest waits for the next run.
TEST_F(SendmailFixture, ACallThatCannotStartOrRunsOutOfTimeStopsTheHandOverForNow) {
  struct Case {
    const char* name;
    ProcessOutcome outcome;
    std::string said;
  };
  const Case cases[] = {
      {"no room for the input file", FakeProcessRunner::NotStarted(ENOSPC),
       "copy 1 of 3 to a@b.c: cannot run " + sendmail + ": " + std::strerror(ENOSPC) +
           "; nothing more handed over, left for the next run"},
      {"not allowed to run", FakeProcessRunner::NotStarted(EACCES),
       "copy 1 of 3 to a@b.c: cannot run " + sendmail},
      {"no answer in time", FakeProcessRunner::TimedOut(),
       "copy 1 of 3 to a@b.c: " + sendmail +
           " gave no answer within 300 s and was ended; nothing more handed over, left for the "
           "next run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left records of failing copies in the journal; without it, each case starts
    // as a first run.
    std::filesystem::remove(dir.Path("data/PASSON.JNL"));
    dir.Write("data/PASSON.MSG",
              FileOf({CopyOf("a@b.c", "1"), CopyOf("d@e.f", "2"), CopyOf("LOCAL", "3")}));
    processes.calls.clear();
    streams.err.clear();
    processes.outcome = c.outcome;
    EXPECT_EQ(Run(), kExitTemporaryFailure);
    // A call that could not be started is recorded as well, so 1 means that the second copy was
    // not even attempted.
    EXPECT_EQ(processes.calls.size(), 1u);
    EXPECT_TRUE(SaidOnError(c.said)) << streams.err.front();
    EXPECT_TRUE(SaidOnError("copy 2 of 3 to d@e.f: not handed over in this run; left for the next run"));
    EXPECT_EQ(streams.err.back(),
              "passon-sendmail: 3 copies: 0 sent, 0 sent before, 0 held, 1 not mailed, 2 failed");
    // A fault of this kind says nothing against the copy itself, so nothing is put in the hold
    // folder.
    EXPECT_TRUE(kept.empty());
  }
}

// Which copies are held and which wait: a refusal for good (EX_DATAERR,
// EX_NOUSER) and a recipient that is no mail address are held at once;
// every other failure is for now.
TEST_F(SendmailFixture, CopiesRefusedForGoodOrWithoutAMailAddressAreHeldTheOthersWait) {
  // handed_over tells whether the program is run for the copy itself; held tells whether the copy
  // ends in the folder, and reason is then the text kept with it.
  struct Case {
    const char* name;
    std::string recipient;
    ProcessOutcome outcome;
    bool handed_over;
    bool held;
    std::string reason;
  };
  // The malformed addresses have outcome 0 on purpose: if one were handed over by mistake, it
  // would count as sent and the case would fail.
  const Case cases[] = {
      {"unknown user", "nobody@b.c", FakeProcessRunner::Exited(67), true, true,
       "refused for good: " + sendmail + " did not take it (exit status 67)"},
      {"data error", "x@b.c", FakeProcessRunner::Exited(65), true, true,
       "refused for good: " + sendmail + " did not take it (exit status 65)"},
      {"no domain", "john@", FakeProcessRunner::Exited(0), false, true,
       "\"john@\" is no mail address"},
      {"a list", "paul@example.org, ann@example.org", FakeProcessRunner::Exited(0), false, true,
       "\"paul@example.org, ann@example.org\" is no mail address"},
      {"a display name", "Sysop <sysop@example.org>", FakeProcessRunner::Exited(0), false, true,
       "\"Sysop <sysop@example.org>\" is no mail address"},
      {"unavailable", "a@b.c", FakeProcessRunner::Exited(69), true, false, ""},
      {"temporary", "a@b.c", FakeProcessRunner::Exited(75), true, false, ""},
      {"software error", "a@b.c", FakeProcessRunner::Exited(70), true, false, ""},
      {"killed", "a@b.c", FakeProcessRunner::Killed(9), true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.Path("data/PASSON.JNL"));
    kept.clear();
    notices.clear();
    processes.calls.clear();
    streams.err.clear();
    dir.Write("data/PASSON.MSG", FileOf({CopyOf(c.recipient, "text")}));
    // The notice itself is accepted.
    processes.on_run = [&](const FakeProcessRunner::Call& call) {
      // Accepts the notice whatever the case is about, as a held copy is recorded as held after
      // its notice has gone.
      processes.outcome = call.arguments.back() == kFrom ? FakeProcessRunner::Exited(0) : c.outcome;
    };
    // A held copy is settled and gives a good exit status. One that waits asks for another run.
    EXPECT_EQ(Run(), c.held ? kExitOk : kExitTemporaryFailure);
    EXPECT_EQ(totals.held, c.held ? 1 : 0);
    EXPECT_EQ(totals.failed, c.held ? 0 : 1);
    EXPECT_EQ(totals.not_mailed, 0);
    // One call for the copy if it is handed over, and one for the notice if it is held: 2 for an
    // unknown user, 1 for "john@", 1 for a killed program.
    const size_t calls = (c.handed_over ? 1u : 0u) + (c.held ? 1u : 0u);
    ASSERT_EQ(processes.calls.size(), calls);
    EXPECT_EQ(kept.size(), c.held ? 1u : 0u);
    // What follows looks at the kept mail and the notice, which exist for held copies alone.
    if (!c.held) continue;
    // Kept whole, with its reason; told on standard error; listed in the
    // notice to the return address (by default the board's own).
    const std::string mail = kept.begin()->second.mail;
    EXPECT_EQ(mail.substr(0, mail.find('\n')), "X-PASSON-Held: " + c.reason);
    // The folder's key and the Message-ID header inside the mail must be the same, since a later
    // run finds the copy in the folder by that id.
    EXPECT_NE(mail.find("\nMessage-ID: " + kept.begin()->first + "\n"), std::string::npos);
    EXPECT_TRUE(SaidOnError("copy 1 of 1 to " + c.recipient + ": held (" + c.reason +
                            "); kept in HLD/new/1"));
    ASSERT_EQ(notices.size(), 1u);
    ASSERT_EQ(notices[0].size(), 1u);
    EXPECT_EQ(notices[0][0].reason, c.reason);
    EXPECT_EQ(notices[0][0].recipient, c.recipient);
    EXPECT_EQ(notices[0][0].mail, mail);
    EXPECT_EQ(notices[0][0].path, "HLD/new/1");
    EXPECT_EQ(notice_headers[0].to_address, kFrom);
    EXPECT_EQ(notice_headers[0].folder, "HLD");
    const FakeProcessRunner::Call& notice = processes.calls.back();
    // The notice goes out like a copy, with the same options and envelope sender; here the last
    // word is the default return address.
    EXPECT_EQ(notice.arguments, (std::vector<std::string>{"-oi", "-f", kFrom, "--", kFrom}));
    // The mail in the notice is the kept one, so its first line is the reason line that Hold put
    // in front.
    EXPECT_EQ(notice.input, kNoticeStart + mail);
    EXPECT_EQ(notice.options.time_limit_seconds, 300);
    EXPECT_EQ(notice.options.lifetime, ChildLifetime::DiesWithCaller);
    // In the journal as held once the notice went: the next run neither
    // tries it nor holds it again.
    EXPECT_NE(Journal().find(" held " + kept.begin()->first + "\n"), std::string::npos)
        << Journal();
    // The handler stays in place for the second run. If the copy were tried again, the call would
    // be recorded and the empty list below would fail.
    processes.calls.clear();
    notices.clear();
    streams.out.clear();
    EXPECT_EQ(Run(), kExitOk);
    EXPECT_TRUE(processes.calls.empty());
    EXPECT_TRUE(notices.empty());
    // A copy held in an earlier run counts as held again, so the totals still account for the
    // whole file.
    EXPECT_EQ(totals.held, 1);
    // Cuts the line off before " as ", so the test does not depend on the rest. Were the word
    // missing, find() would give npos and the whole line would be compared.
    EXPECT_EQ(streams.out.front().substr(0, streams.out.front().find(" as ")),
              "copy 1 of 1 to " + c.recipient + ": held before");
  }
}

TEST_F(SendmailFixture, OneNoticeListsEveryCopyHeldInARunAndGoesToTheReturnAddress) {
  environment.vars["PASSON_RETURN_TO"] = "sysop@example.net";
  // One copy for each way it can go: held for its address, sent, not mailed for want of one, and
  // held after a refusal.
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("john@", "1"), CopyOf("a@b.c", "2"),
                                       CopyOf("LOCAL ONLY", "3"), CopyOf("x@y.z", "4")}));
  processes.on_run = [&](const FakeProcessRunner::Call& call) {
    processes.outcome = call.arguments.back() == "x@y.z" ? FakeProcessRunner::Exited(67)
                                                         : FakeProcessRunner::Exited(0);
  };
  EXPECT_EQ(Run(), kExitOk);
  // The notice comes last, once the whole file has been gone through; that is how one notice can
  // list both held copies.
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"a@b.c", "x@y.z", "sysop@example.net"}));
  ASSERT_EQ(notices.size(), 1u);
  ASSERT_EQ(notices[0].size(), 2u);
  // The list keeps the order of the export file, whether a copy was held for its address or for a
  // refusal.
  EXPECT_EQ(notices[0][0].recipient, "john@");
  EXPECT_EQ(notices[0][1].recipient, "x@y.z");
  EXPECT_EQ(notice_headers[0].from_address, kFrom);
  EXPECT_EQ(notice_headers[0].to_address, "sysop@example.net");
  EXPECT_EQ(notice_headers[0].message_id.rfind("<passon.held.", 0), 0u);
  // The clock's 763765509 seconds are 8839 days and 75909 seconds after the start of 1970, which
  // is 15 March 1994, 21:05:09 UTC.
  EXPECT_EQ(notice_headers[0].date, "Tue, 15 Mar 1994 21:05:09 +0000");
  // The hold folder is opened for the directory of the export file, the same one the journal lies
  // in.
  EXPECT_EQ(folder_dir, dir.Path("data"));
  EXPECT_EQ(streams.out.back(),
            "passon-sendmail: 4 copies: 1 sent, 0 sent before, 2 held, 1 not mailed, 0 failed");
}

// The notice is the only word the sysop gets of a held copy: until it is
// accepted the copy is not recorded as held, and the next run finds it in
// the folder, sends it to nobody else and tells of it again.
TEST_F(SendmailFixture, ANoticeThatFailsIsSentByTheNextRunWithoutTryingTheCopiesAgain) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("john@", "1"), CopyOf("x@y.z", "2")}));
  processes.on_run = [&](const FakeProcessRunner::Call& call) {
    processes.outcome = call.arguments.back() == "x@y.z" ? FakeProcessRunner::Exited(67)
                                                         : FakeProcessRunner::Exited(75);
  };
  // Both copies are already in the folder, yet the run asks for another, because the notice is
  // still owed.
  EXPECT_EQ(Run(), kExitTemporaryFailure);
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_TRUE(SaidOnError("passon-sendmail: the notice of 2 held copies to " +
                          std::string(kFrom) + ": " + sendmail +
                          " did not take it (exit status 75); they stay in HLD and the next run "
                          "tells of them"));
  // A record of held at this point would make the next run pass the copies over, and the notice
  // would be lost.
  EXPECT_EQ(Journal().find(" held "), std::string::npos) << Journal();

  processes.calls.clear();
  notices.clear();
  // From now on any call would succeed, so a copy tried again would be mailed and would show among
  // the recipients.
  processes.on_run = nullptr;
  processes.outcome = FakeProcessRunner::Exited(0);
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(Recipients(), (std::vector<std::string>{kFrom}));  // the notice only
  ASSERT_EQ(notices.size(), 1u);
  ASSERT_EQ(notices[0].size(), 2u);
  // The mails as the folder keeps them, the first run's reasons in them.
  for (const HeldCopy& note : notices[0]) {
    // The map is sorted by Message-ID and the notice has its own order, so the entries are matched
    // by path instead of by index.
    const auto it = std::find_if(kept.begin(), kept.end(),
                                 [&](const auto& entry) { return entry.second.path == note.path; });
    ASSERT_NE(it, kept.end());
    EXPECT_EQ(note.mail, it->second.mail);
  }
  // The program refuses nothing in this run, so these words can only come from the mail kept by
  // the first one.
  EXPECT_NE(processes.calls[0].input.find("X-PASSON-Held: refused for good"), std::string::npos);
  EXPECT_EQ(totals.held, 2);
  const std::string journal = Journal();
  // One line for each held copy, written now that the notice has been accepted.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2) << journal;
  processes.calls.clear();
  // With both recorded as held, a third run calls the program for nothing, not even for a notice.
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_TRUE(processes.calls.empty());
}

TEST_F(SendmailFixture, ACopyThatCannotBeKeptInTheFolderWaitsForTheNextRun) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("john@", "1"), CopyOf("a@b.c", "2")}));
  // Hold gives this error back without storing anything, as a full disk would.
  hold_error = ENOSPC;
  EXPECT_EQ(Run(), kExitTemporaryFailure);
  // The copy after it still goes, and no notice follows, since nothing was kept that it could tell
  // of.
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"a@b.c"}));
  EXPECT_TRUE(SaidOnError("copy 1 of 2 to john@: to be held (\"john@\" is no mail address), but "
                          "it cannot be kept in HLD: " +
                          std::string(std::strerror(ENOSPC)) + "; left for the next run"));
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(totals.failed, 1);
}

// A copy the mail system keeps failing for is held once it has failed for
// longer than PASSON_QUEUE_DAYS, counted from its first failure.
TEST_F(SendmailFixture, ACopyFailingLongerThanTheQueueDaysIsHeld) {
  constexpr int64_t kDay = 24 * 3600;
  // Days are counted from the clock's starting time, so the test does not depend on what that time
  // is.
  const int64_t day0 = clock.unix_seconds;
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1")}));
  environment.vars["PASSON_QUEUE_DAYS"] = "5";
  processes.on_run = [&](const FakeProcessRunner::Call& call) {
    processes.outcome = call.arguments.back() == kFrom ? FakeProcessRunner::Exited(0)
                                                       : FakeProcessRunner::Exited(69);
  };
  // On day 5 the copy has failed for exactly 5 days, which is not longer than the limit, so it is
  // tried once more and waits. Day 6 is the first on which it can be held.
  for (int day : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(day);
    clock.unix_seconds = day0 + day * kDay;
    processes.calls.clear();
    EXPECT_EQ(Run(), kExitTemporaryFailure);
    EXPECT_EQ(Recipients(), (std::vector<std::string>{"a@b.c"}));
    EXPECT_TRUE(kept.empty());
  }
  clock.unix_seconds = day0 + 6 * kDay;
  processes.calls.clear();
  EXPECT_EQ(Run(), kExitOk);
  // The copy is tried on the sixth day too, and held after that attempt has failed; the notice
  // follows.
  EXPECT_EQ(Recipients(), (std::vector<std::string>{"a@b.c", kFrom}));
  ASSERT_EQ(notices.size(), 1u);
  // The 6 days run from the first failure on day 0, although the copy was tried daily: later
  // failures must not move that start.
  EXPECT_EQ(notices[0][0].reason, "failed for 6 days, longer than PASSON_QUEUE_DAYS=5; last: " +
                                      sendmail + " did not take it (exit status 69)");
  processes.calls.clear();
  clock.unix_seconds = day0 + 7 * kDay;
  // Now recorded as held, the copy is neither tried nor told of again.
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_TRUE(processes.calls.empty());
}

// The journal forgets a copy only 30 days after the last run that offered
// it: a batch that keeps coming back is never mailed twice.
TEST_F(SendmailFixture, ACopyOfferedAgainAndAgainIsNeverMailedTwice) {
  constexpr int64_t kDay = 24 * 3600;
  const int64_t day0 = clock.unix_seconds;
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1")}));
  // Each gap of 29 days is within the 30, but day 87 is far past them. The copy is still known
  // then only if every run that meets it renews its record.
  for (int day : {0, 29, 58, 87}) {
    SCOPED_TRACE(day);
    clock.unix_seconds = day0 + day * kDay;
    EXPECT_EQ(Run(), kExitOk);
    // The calls are not cleared in the loop, so this is the count over all the runs so far: the
    // one mail of day 0.
    EXPECT_EQ(processes.calls.size(), 1u);
  }
  // Not offered for 31 days: forgotten, so it would go again.
  clock.unix_seconds = day0 + (87 + 31) * kDay;
  // Day 118 is 31 days after the last offer on day 87, one more than the journal keeps.
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(processes.calls.size(), 2u);
}

// Every problem found before the first copy: nothing is handed over, and
// no journal is made.
TEST_F(SendmailFixture, SettingsAndTheFileAreCheckedBeforeAnythingIsSent) {
  // env is the complete environment of the case and is not added to the fixture's; that is why
  // most rows repeat the sender and the program.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string file;  // the export file's bytes; "-" none
    std::string argument;
    int status;
    std::string said;
  };
  // A valid file with one copy that could be mailed, so in the cases about settings nothing but
  // the setting can stop the delivery.
  const std::string good = FileOf({CopyOf("a@b.c", "1")});
  // It exists but has no permission to run, so being found is not enough for a program to be
  // accepted.
  dir.Write("notrun", "#!/bin/sh\n");
  ::chmod(dir.Path("notrun").c_str(), 0644);
  // An empty element of PATH traditionally means the working directory. This runnable file would
  // be found there, and the case with PATH ":/nonexistent" expects that it is not used.
  dir.Write("sendmail", "#!/bin/sh\n");  // in the working directory
  ::chmod(dir.Path("sendmail").c_str(), 0755);
  // The status tells the kind of fault: a wrong setting gives kExitConfig, a file that is missing
  // kExitNoInput, and one cut short by a single byte kExitDataError.
  const Case cases[] = {
      {"no sender address", {{"PASSON_SENDMAIL", sendmail}}, good, "", kExitConfig,
       "passon-sendmail: PASSON_MAIL_FROM is not set: it must hold the board's own address, for "
       "example bbs@example.org; nothing sent"},
      {"an empty sender address", {{"PASSON_MAIL_FROM", ""}}, good, "", kExitConfig,
       "PASSON_MAIL_FROM is empty: it must hold the board's own address"},
      {"a sender with a name", {{"PASSON_MAIL_FROM", "BBS <bbs@example.org>"}}, good, "",
       kExitConfig,
       "passon-sendmail: PASSON_MAIL_FROM is not a plain mail address (user@domain): BBS "
       "<bbs@example.org>; nothing sent"},
      {"an empty sendmail", {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", ""}}, good, "",
       kExitConfig, "PASSON_SENDMAIL is empty"},
      {"a sendmail of blanks", {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", " \t "}}, good,
       "", kExitConfig, "PASSON_SENDMAIL=\" \t \" holds only blanks"},
      {"a sendmail that cannot run",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", dir.Path("notrun")}}, good, "",
       kExitConfig,
       "PASSON_SENDMAIL names no program that can be run: " + dir.Path("notrun")},
      {"a name only an empty PATH element would find",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", "sendmail"}, {"PATH", ":/nonexistent"}},
       good, "", kExitConfig, "names no program that can be run: sendmail (looked for along PATH)"},
      {"a DOS name without the host's name", {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}},
       good, "C:\\WC\\PASSON.MSG", kExitConfig,
       "C:\\WC\\PASSON.MSG is a DOS name and PASSON_EXPORT_FILE does not name the host's file"},
      {"a time limit of 0",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}, {"PASSON_SENDMAIL_TIMEOUT", "0"}},
       good, "", kExitConfig,
       "passon-sendmail: PASSON_SENDMAIL_TIMEOUT is not a positive whole number: \"0\"; nothing "
       "sent"},
      {"a time limit with a unit",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}, {"PASSON_SENDMAIL_TIMEOUT", "5m"}},
       good, "", kExitConfig, "PASSON_SENDMAIL_TIMEOUT is not a positive whole number"},
      {"empty queue days",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}, {"PASSON_QUEUE_DAYS", ""}},
       good, "", kExitConfig, "PASSON_QUEUE_DAYS is not a positive whole number: \"\""},
      {"negative queue days",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}, {"PASSON_QUEUE_DAYS", "-1"}},
       good, "", kExitConfig, "PASSON_QUEUE_DAYS is not a positive whole number"},
      {"a return address with a name",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail},
        {"PASSON_RETURN_TO", "Sysop <sysop@example.org>"}},
       good, "", kExitConfig,
       "passon-sendmail: PASSON_RETURN_TO is not one mail address (user@domain): \"Sysop "
       "<sysop@example.org>\"; nothing sent"},
      {"an empty return address",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}, {"PASSON_RETURN_TO", ""}},
       good, "", kExitConfig, "PASSON_RETURN_TO is not one mail address"},
      {"colour codes neither kept nor unset",
       {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}, {"PASSON_MAIL_CODES", "yes"}},
       good, "", kExitConfig,
       "PASSON_MAIL_CODES is \"yes\": it may only be keep (keep the board's colour codes) or unset"},
      {"no export file", {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}}, "-", "",
       kExitNoInput, "cannot read " + dir.Path("data/PASSON.MSG") + ": No such file"},
      {"a damaged export file", {{"PASSON_MAIL_FROM", kFrom}, {"PASSON_SENDMAIL", sendmail}},
       good.substr(0, good.size() - 1), "", kExitDataError,
       ": not an export file of PASSON's; nothing sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    environment.vars = c.env;
    // Makes the scratch directory the working directory, where the runnable file "sendmail" lies.
    files.cwd = dir.path();
    // Removed first, so that a case marked "-" really runs without an export file and not with the
    // one from the case before.
    std::filesystem::remove(export_file);
    if (c.file != "-") dir.Write("data/PASSON.MSG", c.file);
    streams.err.clear();
    processes.calls.clear();
    EXPECT_EQ(Run(c.argument), c.status);
    EXPECT_TRUE(processes.calls.empty());
    // The message is built with a test for empty output, since back() must not be called on an
    // empty vector.
    EXPECT_TRUE(SaidOnError(c.said)) << (streams.err.empty() ? "" : streams.err.back());
    EXPECT_FALSE(dir.Exists("data/PASSON.JNL"));
  }
}

TEST_F(SendmailFixture, TheTimeLimitIsTheSettingsAndAValidSettingIsTaken) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1")}));
  environment.vars["PASSON_SENDMAIL_TIMEOUT"] = "7";
  environment.vars["PASSON_QUEUE_DAYS"] = "2";
  environment.vars["PASSON_RETURN_TO"] = "sysop@example.net";
  environment.vars["PASSON_MAIL_CODES"] = "keep";
  // All four optional settings have valid values, and the run goes through. The time limit is the
  // one that shows in the call: 7 seconds in place of 300.
  EXPECT_EQ(Run(), kExitOk);
  ASSERT_EQ(processes.calls.size(), 1u);
  EXPECT_EQ(processes.calls[0].options.time_limit_seconds, 7);
}

TEST_F(SendmailFixture, ASendmailNamedIsLookedForAlongPathAndADosNameReadsTheHostsFile) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1")}));
  // The search must get past a directory that does not exist and the empty element between the two
  // colons before it finds the program in bin/.
  environment.vars = {{"PASSON_MAIL_FROM", kFrom},
                      {"PASSON_SENDMAIL", "sendmail"},
                      {"PATH", "/nonexistent::" + dir.Path("bin")},
                      {"PASSON_EXPORT_FILE", export_file}};
  // The DOS name cannot be opened on the host; PASSON_EXPORT_FILE gives the path to read in its
  // place.
  EXPECT_EQ(Run("C:\\WC\\PASSON.MSG"), kExitOk);
  ASSERT_EQ(processes.calls.size(), 1u);
  EXPECT_EQ(processes.calls[0].program, sendmail);
}

// The words after the program come first, in order, and passon-sendmail's
// own after them, for every copy and for the notice alike.
TEST_F(SendmailFixture, TheSendmailSettingsArgumentsComeBeforeItsOwnInOrder) {
  dir.Write("data/PASSON.MSG",
            FileOf({CopyOf("a@b.c", "1"), CopyOf("refused@b.c", "2")}));
  // A tab and a double blank part the words just as one blank does, and no empty word comes out
  // between them.
  environment.vars["PASSON_SENDMAIL"] = sendmail + " -a\tboard  --tls=off";
  processes.on_run = [this](const FakeProcessRunner::Call& call) {
    // Status 67 gets the second copy held, which brings about the third call, the notice.
    processes.outcome = FakeProcessRunner::Exited(call.arguments.back() == "refused@b.c" ? 67 : 0);
  };
  EXPECT_EQ(Run(), kExitOk);
  // Also guards the loop below, as expected has exactly three rows to compare with.
  ASSERT_EQ(processes.calls.size(), 3u);
  const std::vector<std::string> expected[] = {
      {"-a", "board", "--tls=off", "-oi", "-f", kFrom, "--", "a@b.c"},
      {"-a", "board", "--tls=off", "-oi", "-f", kFrom, "--", "refused@b.c"},
      {"-a", "board", "--tls=off", "-oi", "-f", kFrom, "--", kFrom},  // the notice
  };
  for (size_t i = 0; i < processes.calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(processes.calls[i].program, sendmail);
    EXPECT_EQ(processes.calls[i].arguments, expected[i]);
  }
}

TEST_F(SendmailFixture, WithoutASettingTheHostsOwnSendmailIsUsed) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1")}));
  environment.vars = {{"PASSON_MAIL_FROM", kFrom}};
  FileKind kind = FileKind::None;
  // Whether the default program exists depends on the machine running the test, so both outcomes
  // are covered. Even where it does, the fake runner records the call and no mail leaves.
  if (files.Stat(kDefaultSendmail, &kind) == 0) {
    EXPECT_EQ(Run(), kExitOk);
    ASSERT_EQ(processes.calls.size(), 1u);
    EXPECT_EQ(processes.calls[0].program, kDefaultSendmail);
  } else {
    EXPECT_EQ(Run(), kExitConfig);
    EXPECT_TRUE(SaidOnError("names no program that can be run: /usr/sbin/sendmail; nothing sent"));
  }
}

// While one passon-sendmail delivers a file, another on the same file
// sends nothing and asks to be run again later.
TEST_F(SendmailFixture, ASecondDeliveryOfTheSameFileWaitsForTheNextRun) {
  dir.Write("data/PASSON.MSG", FileOf({CopyOf("a@b.c", "1")}));
  // Stands for another passon-sendmail: its lock is taken through a handle of its own and shuts
  // out the run below, though both are in one process.
  PosixFileSystem other;
  int handle = -1;
  ASSERT_EQ(other.Open(export_file, OpenMode::Read, &handle), 0);
  ASSERT_EQ(other.LockFile(handle), 0);
  // Being locked out is temporary: the status asks passon to run the delivery again, and no copy
  // is marked or mailed.
  EXPECT_EQ(Run(), kExitTemporaryFailure);
  EXPECT_TRUE(processes.calls.empty());
  EXPECT_TRUE(SaidOnError("another passon-sendmail is delivering " + export_file + "; nothing sent"));
  // Closing the handle gives the lock up, and the next run finds the file unchanged and delivers
  // it.
  other.Close(handle);
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(processes.calls.size(), 1u);
  // A single copy is written as "1 copy", where the other summaries say "copies".
  EXPECT_EQ(streams.out.back(),
            "passon-sendmail: 1 copy: 1 sent, 0 sent before, 0 held, 0 not mailed, 0 failed");
}

}  // namespace
}  // namespace passon::test
