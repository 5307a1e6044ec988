// `passon --check` against a real run on the same board and settings: the
// check passes exactly when the run does its job, and announces the copies
// the run then hands over; where a run goes through and still can never
// mail anything, the check fails and says why.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kBoardAddress[] = "bbs@example.org";

// What the run on the same set-up does, as the table expects it.
enum class RunOutcome {
  // The only outcome for which the check must exit with 0; the other three expect 1 from it, even
  // where the run itself exits with 0.
  DoesItsJob,      // exits 0 and hands over the copies the check announced
  Fails,           // exits with a failure status
  ForwardsNothing, // exits 0, and no copy is ever handed over
  HoldsCopies,     // exits 0, but passon-sendmail holds copies it never mails
};

// Which program stands at bin/UTIIMPRT. HandedOver depends on it, because the two leave their
// traces in different files.
enum class Importer { StandIn, PassonSendmail };

// A board with new mail in conference 1: JOHN DOE's message 2, and a stand-in
// sendmail that notes each call's arguments in dir/sent.
struct AgreementBoard : ReliabilityBoard {
  // Laid over the environment of each start, so the check and the run that follows it see the same
  // settings.
  std::map<std::string, std::string> env;
  Importer importer = Importer::StandIn;

  // The 20 is the board's highest conference: the table's CHECKCONF= item 99 and EMAILCONF=25 are
  // outside it, while 12 and 13 are inside.
  AgreementBoard() : ReliabilityBoard(20) {
    OneNewMessage();
    dir.MakeDir("mail");
    // "$*" joins the arguments of one call into one line, so the lines of dir/sent count the
    // mails. The cat reads the mail to its end, so that the sender does not write into a closed
    // pipe.
    dir.Write("mail/sendmail", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + dir.Path("sent") +
                                   "'\ncat > /dev/null\n");
    MakeExecutable(dir.Path("mail/sendmail"));
  }
  void UsePassonSendmail() {
    importer = Importer::PassonSendmail;
    // The old importer has to go first, since create_symlink fails on a name that exists.
    fs::remove(dir.Path("bin/UTIIMPRT"));
    fs::create_symlink(PASSON_SENDMAIL_BINARY, dir.Path("bin/UTIIMPRT"));
    env["PASSON_MAIL_FROM"] = kBoardAddress;
    env["PASSON_SENDMAIL"] = dir.Path("mail/sendmail");
  }
  RunResult RunWith(std::vector<std::string> args) const {
    PassonRun run = Run();
    // Assignment by name, so a case's value replaces one the base set-up already gave, such as for
    // WCHOME.
    for (const auto& [name, value] : env) run.env[name] = value;
    run.args = std::move(args);
    return RunPassonBinary(run);
  }
  // The copies the importer was given, or the mails handed to sendmail.
  size_t HandedOver() const {
    // No outbox means that the importer was given nothing, which counts as zero and not as an
    // error.
    if (importer == Importer::StandIn) {
      return dir.Exists("outbox") ? Copies(dir.Read("outbox")).size() : 0;
    }
    if (!dir.Exists("sent")) return 0;
    const std::string sent = dir.Read("sent");
    // One line end for each call of sendmail: two mails leave two lines and give 2.
    return static_cast<size_t>(std::count(sent.begin(), sent.end(), '\n'));
  }
  // Counts the entries of the hold folder. A folder that was never made means nothing is held; the
  // check for it is needed because directory_iterator throws on a missing path.
  size_t Held() const {
    const std::string folder = dir.Path("data/PASSON.HLD/new");
    if (!fs::exists(folder)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
  }
};

// The copies a passing check announces: "... do its job (N copies ...".
long Announced(const std::string& check) {
  const std::string lead = "Result: a run now would do its job (";
  const size_t at = check.find(lead);
  // The -1 can equal no count of copies, so a check that announces nothing fails the comparison
  // even when the run handed over none.
  if (at == std::string::npos) return -1;
  // strtol stops at the first character that is no digit: "1 copy" gives 1.
  return std::strtol(check.c_str() + at + lead.size(), nullptr, 10);
}

TEST(CheckAgreementEndToEnd, TheCheckPassesExactlyWhenTheRunDoesItsJob) {
  struct Case {
    const char* name;
    // Runs before the board is written, because configuration lines and messages added later would
    // not reach the disk.
    std::function<void(AgreementBoard&)> before_write;  // board, configuration, importer
    // Runs once the files exist, so that a case can remove one of them, such as PASSON.CFG, or put
    // a directory in the place of another.
    std::function<void(AgreementBoard&)> after_write;   // files of the host, settings
    RunOutcome run;
    // Looked for anywhere in the check's standard output, so the words of a warning serve here
    // too.
    const char* check_says;  // part of the check's Result line
  };
  const auto none = [](AgreementBoard&) {};
  const auto line = [](const std::string& text) {
    // The text is captured by value: the returned function is called long after the temporary
    // string made from the table's literal is gone.
    return [text](AgreementBoard& b) { b.board.AddConfigLine(text); };
  };
  // A case's line follows those of Config("1"), which matters where a key comes twice: a later
  // CHECKCONF= replaces the earlier one, while for a USER= name the first entry counts.
  const Case cases[] = {
      // Set-ups a run takes as they are.
      {"as meant", none, none, RunOutcome::DoesItsJob, "do its job (1 copy"},
      {"as meant, mailed by passon-sendmail", [](AgreementBoard& b) { b.UsePassonSendmail(); },
       none, RunOutcome::DoesItsJob, "do its job (1 copy"},
      // The mistakes the check warns of, which a run goes through.
      {"USER= name in small letters", line("USER=Ann Lee PASSON=ann@example.org"), none,
       RunOutcome::DoesItsJob, "has small letters"},
      {"USER= without an address", line("USER=ANN LEE"), none, RunOutcome::DoesItsJob,
       "has no PASSON="},
      {"USER= name twice", line("USER=JOHN DOE PASSON=other@example.org"), none,
       RunOutcome::DoesItsJob, "only the first entry counts"},
      {"USER= address without @", line("USER=ANN LEE PASSON=ann"), none,
       RunOutcome::DoesItsJob, "which has no \"@\""},
      {"USER= address that is none, another importer", line("USER=ANN LEE PASSON=ann@"), none,
       RunOutcome::DoesItsJob, "which is not one mail address"},
      {"CHECKCONF= replaced", line("CHECKCONF=1,2"), none, RunOutcome::DoesItsJob,
       "is replaced by the CHECKCONF="},
      {"CHECKCONF= item without a number", line("CHECKCONF=1,x"), none, RunOutcome::DoesItsJob,
       "holds no number"},
      {"CHECKCONF= with blanks inside a number", line("CHECKCONF=1, 1 1"), none,
       RunOutcome::DoesItsJob, "blanks inside a number are skipped"},
      {"CHECKCONF= selects the EMAILCONF= conference", line("CHECKCONF=1,12"), none,
       RunOutcome::DoesItsJob, ", the EMAILCONF= conference"},
      {"EMAILCONF= replaced", line("EMAILCONF=13"), none, RunOutcome::DoesItsJob,
       "is replaced by the EMAILCONF="},
      {"EMAILCONF= above the board's conferences", line("EMAILCONF=25"), none,
       RunOutcome::DoesItsJob, "the board's highest conference"},
      {"EMAILCONF= without a number", line("EMAILCONF=abc"), none, RunOutcome::DoesItsJob,
       "EMAILCONF= value \"abc\" holds no number"},
      {"datapath= in small letters", line("datapath=C:\\MAIL"), none, RunOutcome::DoesItsJob,
       "counts only in capitals"},
      {"a key after blanks", line(" LOGFILE=x.log"), none, RunOutcome::DoesItsJob,
       "a key counts only at the very start"},
      {"LOGFILE= naming no file", line("LOGFILE="), none, RunOutcome::DoesItsJob,
       "is ignored: it names no file"},
      {"lines after the end-of-file mark", line("\x1A" "CHECKCONF=2"), none,
       RunOutcome::DoesItsJob, "are not read"},
      // Set-ups a run fails on.
      {"LOGFILE= a directory",
       [](AgreementBoard& b) { b.board.AddConfigLine("LOGFILE=" + b.dir.Path("data")); }, none,
       RunOutcome::Fails, "A run would stop opening the run log: Error writing "},
      {"LOGFILE= of blanks", line("LOGFILE=   "), none, RunOutcome::Fails,
       "A run would stop opening the run log: Error writing the run log: LOGFILE= is blank"},
      {"passon-sendmail without PASSON_MAIL_FROM",
       [](AgreementBoard& b) {
         b.UsePassonSendmail();
         // Has to follow UsePassonSendmail, which sets this variable.
         b.env.erase("PASSON_MAIL_FROM");
       },
       none, RunOutcome::Fails, "A run would stop running the import: "},
      {"passon-sendmail with PASSON_SENDMAIL=/nonexistent",
       [](AgreementBoard& b) {
         b.UsePassonSendmail();
         b.env["PASSON_SENDMAIL"] = "/nonexistent";
       },
       none, RunOutcome::Fails, "A run would stop running the import: "},
      {"CHECKCONF= item outside the board", line("CHECKCONF=1,99"), none, RunOutcome::Fails,
       "A run would stop reading PASSON.CFG: ERROR reading PASSON.CFG (line 6: CHECKCONF= item "
       "\"99\" is outside 0 to 20, the board's conferences): run-time error 9"},
      {"EMAILCONF= outside -32768 to 32767", line("EMAILCONF=99999"), none, RunOutcome::Fails,
       "run-time error 6"},
      {"EMAILCONF= below 0", line("EMAILCONF=-1"), none, RunOutcome::Fails,
       "No EMail OUTPUT conference defined."},
      {"WCHOME naming nothing", [](AgreementBoard& b) { b.env["WCHOME"] = "/nonexistent/wc"; },
       none, RunOutcome::Fails, "Unable to locate MAKEWILD.DAT"},
      {"WCHOME on a drive without a mapping", [](AgreementBoard& b) { b.env["WCHOME"] = "C:\\WC"; },
       none, RunOutcome::Fails, "Unable to locate MAKEWILD.DAT"},
      {"no PASSON.CFG", none, [](AgreementBoard& b) { fs::remove(b.dir.Path("PASSON.CFG")); },
       RunOutcome::Fails, "A run would stop reading PASSON.CFG: "},
      {"data directory missing", none, [](AgreementBoard& b) { fs::remove_all(b.dir.Path("data")); },
       RunOutcome::Fails, "A run would stop at the data path: "},
      {"a directory in the marks' temporary file's place", none,
       [](AgreementBoard& b) { b.dir.MakeDir("data/PASSON.TMP"); }, RunOutcome::Fails,
       "A run would stop at the data path: Error writing "},
      {"a directory in the failure note's place", none,
       [](AgreementBoard& b) { b.dir.MakeDir("data/PASSON.TFL"); }, RunOutcome::Fails,
       "A run would stop at the data path: Error writing "},
      {"a directory in the export file's place", none,
       [](AgreementBoard& b) { b.dir.MakeDir("data/PASSON.MSG"); }, RunOutcome::Fails,
       "A run would stop writing the export file: Error writing "},
      {"import time limit no number", [](AgreementBoard& b) { b.env["PASSON_IMPORT_TIMEOUT"] = "soon"; },
       none, RunOutcome::Fails, "A run would stop reading the settings: "},
      {"UTIIMPRT missing", none, [](AgreementBoard& b) { fs::remove(b.dir.Path("bin/UTIIMPRT")); },
       RunOutcome::Fails, "A run would stop running the import: "},
      // Set-ups a run goes through and that never mail anything.
      {"every selected conference on a drive without a mapping",
       [](AgreementBoard& b) {
         b.board.AddConference(2, fx::Conference{.name = "Far", .message_path = "D:\\MSGS\\",
                                                 .message_file = fx::MessageFile::kMissing});
         // Replaces the CHECKCONF=1 of the basic set-up. Conference 1 with its new message is thus
         // left out, and only the unreachable conference 2 remains selected.
         b.board.AddConfigLine("CHECKCONF=2");
       },
       none, RunOutcome::ForwardsNothing, "no selected conference can be read"},
      {"only a conference the board has not got", line("CHECKCONF=7"), none,
       RunOutcome::ForwardsNothing, "no selected conference can be read"},
      {"no conference selected", line("CHECKCONF="), none, RunOutcome::ForwardsNothing,
       "no conference is selected"},
      {"passon-sendmail and an address that is none",
       [](AgreementBoard& b) {
         b.UsePassonSendmail();
         b.board.AddConfigLine("USER=ANN LEE PASSON=ann@");
         // Without a message to ANN LEE her bad address would never be used. With it there are two
         // copies, and only hers is held, which is the 1 expected of Held().
         b.board.AddMessage(1, Mail(3, "ANN LEE", 1));
       },
       none, RunOutcome::HoldsCopies, "is not one mail address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board for each case, so that no marks, outbox or held copies carry over from the case
    // before.
    AgreementBoard b;
    b.Config("1");
    c.before_write(b);
    b.board.Write();
    c.after_write(b);
    // The check must come before the run: a good run moves the marks past the new message, and a
    // check after it would have no copy left to announce.
    const RunResult check = b.RunWith({"--check"});
    EXPECT_NE(check.out.find(c.check_says), std::string::npos) << check.out;
    // The report is all: not even passon-sendmail's own check reaches
    // standard error a second time.
    EXPECT_EQ(check.err, "");
    // Holds for failing checks as well: they report on standard output and leave no error record.
    EXPECT_FALSE(b.dir.Exists("PASSON.ERR")) << "the check wrote a file";
    const RunResult run = b.RunWith({});
    const size_t handed_over = b.HandedOver();
    switch (c.run) {
      case RunOutcome::DoesItsJob:
        EXPECT_EQ(check.exit_status, 0) << check.out;
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
        // Compared as long, so that the -1 of a missing announcement stays negative. For the plain
        // set-up both sides are 1.
        EXPECT_EQ(static_cast<long>(handed_over), Announced(check.out)) << check.out << run.err;
        break;
      case RunOutcome::Fails:
        EXPECT_EQ(check.exit_status, 1) << check.out;
        // Any status but 0 will do, as a run tells failures apart by status: 75 when the importer
        // fails for now, 1 for others.
        EXPECT_NE(run.exit_status, 0) << run.out;
        break;
      case RunOutcome::ForwardsNothing:
        EXPECT_EQ(check.exit_status, 1) << check.out;
        EXPECT_EQ(run.exit_status, 0) << run.out;
        // The exit status alone would look like success here; the count shows that John's waiting
        // message went nowhere.
        EXPECT_EQ(handed_over, 0u);
        break;
      case RunOutcome::HoldsCopies:
        EXPECT_EQ(check.exit_status, 1) << check.out;
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
        // Held copies do not make the run fail, so the hold folder is the place where this outcome
        // shows.
        EXPECT_EQ(b.Held(), 1u) << run.err;
        break;
    }
  }
}

}  // namespace
}  // namespace passon::test
