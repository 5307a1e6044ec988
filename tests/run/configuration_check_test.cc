/*
 * Checks the findings that CheckConfigurationText reports for a configuration text, each a line
 * number and a sentence. One table test compares whole finding lists, a second covers a line with
 * more bad items than are named one by one, and the third feeds the same texts to
 * ReadConfigurationText to see that check and run agree. The tests share one highest conference
 * and the sentence endings below, and the third test also recognises findings by their endings, so
 * a change of wording has to be made in both places.
 */
#include "run/configuration_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "board/board_setup.h"
#include "config/configuration.h"
#include "core/run_context.h"
#include "run/memory_setup.h"
#include "services/run_failure.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {

// GoogleTest looks this function up through the namespace of its argument, so it has to stand in
// passon and outside the unnamed namespace. With it a failed comparison shows lines such as "3:
// ..." instead of a dump of the object's bytes.
void PrintTo(const ConfigurationFinding& finding, std::ostream* out) {
  *out << finding.line << ": " << finding.text;
}

namespace {

using test::ExpectFailure;
using test::ExpectNoRunFailure;
using test::TestPlatform;

// The highest conference handed to the check and, in AgreesWithTheRun, set on the board as well.
// The expected sentences spell out 50 and the rows use 51 as the first number outside, so changing
// this value means changing those too.
constexpr int32_t kMaxConference = 50;

// The README's example, as a DOS editor writes it.
const char kGoodConfiguration[] =
    "USER=JOHN DOE PASSON=john@example.org\r\n"
    "USER=MARY ROE PASSON=mary@example.net\r\n"
    "CHECKCONF=1,2,3,5\r\n"
    "EMAILCONF=9\r\n"
    "DATAPATH=/srv/bbs/passon\r\n"
    "LOGFILE=/srv/bbs/passon/passon.log\r\n";

// Follows both "has no PASSON=" and "has fewer than two characters after PASSON=": the two
// mistakes differ in their first half but have the same result.
const char kNoAddress[] =
    ", so no address; copies of its mail keep the local name as addressee, and passon-sendmail "
    "does not mail them (\"not mailed\").";
// Comes after the quoted address, hence the leading blank. An address without "@" has a sentence
// of its own in the table, because its copies are not mailed rather than held.
const char kNotOneAddress[] =
    " after PASSON=, which is not one mail address: passon-sendmail holds its copies in "
    "PASSON.HLD instead of mailing them.";
// Shared by the findings about small letters, doubled blanks and tabs, which may be joined in one
// sentence before this ending.
const char kNeverMatches[] =
    ", so it never matches: the board writes names in capitals with single blanks.";
// AgreesWithTheRun searches for the last part of this sentence, from "a run stops on it", to
// decide whether the run must fail. If the wording changes here alone, that test expects a normal
// read and fails.
const char kOutsideTheBoard[] =
    " is outside 0 to 50, the board's conferences; a run stops on it with run-time error 9.";
const char kOnlyTheLast[] = ": only the last one counts.";

// Gives each text to the check and compares the complete list, so an extra finding fails a row
// just as a missing one does. The rows go from accepted files through keys a run does not see,
// numbers, repeated keys and users to line counting and the end-of-file mark. Rows with an empty
// list matter as much as the others: they show what must pass without a remark, such as 50.5 and
// -0.4 in CHECKCONF=, which still count as inside 0 to 50.
TEST(ConfigurationCheckTest, Findings) {
  struct Case {
    // Shown by SCOPED_TRACE when the row fails; the text itself may hold control characters that
    // print badly.
    const char* label;
    std::string text;
    std::vector<ConfigurationFinding> findings;
  };
  using S = std::string;
  // Some expected numbers have to be counted from the text. After the end-of-file mark, "USER=B
  // PASSON=cd" and its line feed make 17 bytes, and "USER=B" with CR LF makes 8. In the row with
  // the long value the quoted line is cut after 60 characters: the 9 of "datapath=" and 51 of the
  // 70 x, then "...".
  const Case cases[] = {
      // Files a run takes as they are meant.
      {"the README example", kGoodConfiguration, {}},
      {"the README example with LF ends",
       "USER=JOHN DOE PASSON=john@example.org\nCHECKCONF=1,2,3,5\nEMAILCONF=9\n"
       "DATAPATH=/srv/bbs/passon\nLOGFILE=/srv/bbs/passon/passon.log",
       {}},
      {"keys in any case where they count, values around numbers",
       "user=JOHN DOE passon=j@x\r\ncheckconf= 3, 1 ,,2\r\nEmailConf=7 Mail\r\n", {}},
      {"remarks and other lines", "; USER=x\r\nREM EMAILCONF=3\r\nUSERS=x\r\n\r\n", {}},
      {"the number before a closing comma is taken", "CHECKCONF=1,2,\r\n", {}},
      {"top and bottom of the board's conferences", "CHECKCONF=0,50,50.5,-0.4\r\n", {}},
      {"end-of-file mark at the end", "USER=A PASSON=a@b\r\n\x1A", {}},
      {"end-of-file mark, then only line ends", S("USER=A PASSON=a@b\x1A\r\n\0\x1A", 23), {}},

      // Keys a run does not see.
      {"datapath in small letters", "datapath=C:\\MAIL\r\n",
       {{1, "\"datapath=C:\\MAIL\" is ignored: DATAPATH= counts only in capitals."}}},
      {"logfile in mixed letters", "LogFile=run.log\r\n",
       {{1, "\"LogFile=run.log\" is ignored: LOGFILE= counts only in capitals."}}},
      {"DATAPATH= line of 10 characters", "DATAPATH=C\r\nDATAPATH=\r\n",
       {{1, "\"DATAPATH=C\" is ignored: DATAPATH= needs at least two characters after it."},
        {2, "\"DATAPATH=\" is ignored: DATAPATH= needs at least two characters after it."}}},
      {"DATAPATH= of blanks", "DATAPATH=   \r\n",
       {{1, "\"DATAPATH=   \" is ignored: it names no directory."}}},
      {"LOGFILE= with nothing after it", "LOGFILE=\r\nLOGFILE=  \r\n",
       {{1, "\"LOGFILE=\" is ignored: it names no file."},
        {2, "\"LOGFILE=  \" switches the run log on with no file name: a run stops when it "
            "opens the log."}}},
      {"a blank LOGFILE= replaced by one that names a file", "LOGFILE=  \r\nLOGFILE=run.log\r\n",
       {{1, "\"LOGFILE=  \" is replaced by the LOGFILE= on line 2: only the last one counts."}}},
      {"blanks and tabs before a key", "  USER=JOHN\r\n\tcheckconf=1\r\n \tDATAPATH=C:\\X\r\n",
       {{1, "\"  USER=JOHN\" is ignored: a key counts only at the very start of the line."},
        {2, "\"\tcheckconf=1\" is ignored: a key counts only at the very start of the line."},
        {3, "\" \tDATAPATH=C:\\X\" is ignored: a key counts only at the very start of the "
            "line."}}},
      {"blanks before the =", "USER =JOHN\r\nemailconf\t= 9\r\n",
       {{1, "\"USER =JOHN\" is ignored: a key counts only with its = right after it."},
        {2, "\"emailconf\t= 9\" is ignored: a key counts only with its = right after it."}}},

      // Numbers.
      {"EMAILCONF= without digits", "EMAILCONF=\r\n",
       {{1, "EMAILCONF= value \"\" holds no number; a run reads it as conference 0."}}},
      {"EMAILCONF= of letters", "EMAILCONF=Mail 9\r\n",
       {{1, "EMAILCONF= value \"Mail 9\" holds no number; a run reads it as conference 0."}}},
      {"EMAILCONF= with blanks inside its number", "EMAILCONF= 1 2\r\n",
       {{1, "EMAILCONF= value \" 1 2\" is read as 12: blanks inside a number are skipped."}}},
      {"EMAILCONF= beyond 16 bits",
       "EMAILCONF=32768\r\nEMAILCONF=-32769\r\nEMAILCONF=-32768\r\n",
       {{1, "EMAILCONF= value \"32768\" is outside -32768 to 32767; a run stops on it with "
            "run-time error 6."},
        {1, S("\"EMAILCONF=32768\" is replaced by the EMAILCONF= on line 2") + kOnlyTheLast},
        {2, "EMAILCONF= value \"-32769\" is outside -32768 to 32767; a run stops on it with "
            "run-time error 6."},
        {2, S("\"EMAILCONF=-32769\" is replaced by the EMAILCONF= on line 3") + kOnlyTheLast},
        {3, "EMAILCONF= value \"-32768\" is below 0, which a run takes for no e-mail "
            "conference."}}},
      {"EMAILCONF= below 0", "EMAILCONF=-1\r\n",
       {{1, "EMAILCONF= value \"-1\" is below 0, which a run takes for no e-mail "
            "conference."}}},
      {"EMAILCONF= above the board's conferences", "EMAILCONF=51\r\n",
       {{1, "EMAILCONF= value \"51\" is above 50, the board's highest conference."}}},
      {"CHECKCONF= items without digits", "CHECKCONF=abc,3,-\r\n",
       {{1, "CHECKCONF= item \"abc\" holds no number; a run reads it as conference 0."},
        {1, "CHECKCONF= item \"-\" holds no number; a run reads it as conference 0."}}},
      {"CHECKCONF= item with blanks inside its number", "CHECKCONF=1, 1 2 ,3\t4\r\n",
       {{1, "CHECKCONF= item \"1 2\" is read as 12: blanks inside a number are skipped."},
        {1, "CHECKCONF= item \"3\t4\" is read as 34: blanks inside a number are skipped."}}},
      {"CHECKCONF= items outside the board", "CHECKCONF=51,2,-1,1e400\r\n",
       {{1, S("CHECKCONF= item \"51\"") + kOutsideTheBoard},
        {1, S("CHECKCONF= item \"-1\"") + kOutsideTheBoard},
        {1, S("CHECKCONF= item \"1e400\"") + kOutsideTheBoard}}},
      {"CHECKCONF= item outside the board once its blanks are skipped", "CHECKCONF=5 1\r\n",
       {{1, "CHECKCONF= item \"5 1\" is read as 51: blanks inside a number are skipped."},
        {1, S("CHECKCONF= item \"5 1\"") + kOutsideTheBoard}}},
      {"CHECKCONF= selecting nothing", "CHECKCONF=\r\n",
       {{1, "CHECKCONF= value \"\" selects no conference, so a run looks at none."}}},
      {"CHECKCONF= of commas", "CHECKCONF=,,,\r\n",
       {{1, "CHECKCONF= value \",,,\" selects no conference, so a run looks at none."}}},

      // Keys that count once.
      {"two CHECKCONF= lines", "CHECKCONF=1,7\r\nUSER=A PASSON=a@b\r\ncheckconf=2\r\n",
       {{1, S("\"CHECKCONF=1,7\" is replaced by the CHECKCONF= on line 3") + kOnlyTheLast}}},
      {"two EMAILCONF= lines", "EMAILCONF=4\r\nEMAILCONF=9\r\n",
       {{1, S("\"EMAILCONF=4\" is replaced by the EMAILCONF= on line 2") + kOnlyTheLast}}},
      {"two accepted DATAPATH= and LOGFILE= lines",
       "DATAPATH=C:\\A\r\nLOGFILE=A.LOG\r\nDATAPATH=C\r\nDATAPATH=C:\\B\r\nLOGFILE=B.LOG\r\n",
       {{1, S("\"DATAPATH=C:\\A\" is replaced by the DATAPATH= on line 4") + kOnlyTheLast},
        {2, S("\"LOGFILE=A.LOG\" is replaced by the LOGFILE= on line 5") + kOnlyTheLast},
        {3, "\"DATAPATH=C\" is ignored: DATAPATH= needs at least two characters after it."}}},
      {"the e-mail conference scanned", "CHECKCONF=1,9\r\nEMAILCONF=9\r\n",
       {{1, "CHECKCONF= selects 9, the EMAILCONF= conference: a run reads its own copies "
            "back there and passes them over."}}},
      {"the e-mail conference as the number before a closing comma",
       "EMAILCONF=2\r\nCHECKCONF=1,2,\r\n",
       {{2, "CHECKCONF= selects 2, the EMAILCONF= conference: a run reads its own copies "
            "back there and passes them over."}}},
      {"the e-mail conference only in a CHECKCONF= that does not count",
       "CHECKCONF=9\nEMAILCONF=9\nCHECKCONF=1\n",
       {{1, S("\"CHECKCONF=9\" is replaced by the CHECKCONF= on line 3") + kOnlyTheLast}}},
      {"the e-mail conference 0 read from letters", "CHECKCONF=abc\r\nEMAILCONF=\r\n",
       {{1, "CHECKCONF= item \"abc\" holds no number; a run reads it as conference 0."},
        {1, "CHECKCONF= selects 0, the EMAILCONF= conference: a run reads its own copies "
            "back there and passes them over."},
        {2, "EMAILCONF= value \"\" holds no number; a run reads it as conference 0."}}},

      // Users.
      {"empty USER= entries", "USER=\r\nUSER=   \r\n",
       {{1, "\"USER=\" names no user; the entry never matches."},
        {2, "\"USER=   \" names no user; the entry never matches."}}},
      {"USER= entry without a name", "USER=PASSON=x@y\r\n",
       {{1, "USER= entry \"PASSON=x@y\" has no user name before PASSON=; it never matches."}}},
      {"USER= entry without PASSON=", "USER=JOHN DOE\r\n",
       {{1, S("USER= entry \"JOHN DOE\" has no PASSON=") + kNoAddress}}},
      {"USER= entry with one character after PASSON=", "USER= JOHN DOE passon=a\r\n",
       {{1, S("USER= entry \"JOHN DOE passon=a\" has fewer than two characters after "
              "PASSON=") + kNoAddress}}},
      // Addresses as passon-sendmail hands them to the mail system.
      {"one mail address", "USER=JOHN DOE PASSON=john@example.org\r\n", {}},
      {"an address cut short", "USER=JOHN DOE PASSON=john@\r\n",
       {{1, S("USER= entry \"JOHN DOE PASSON=john@\" has \"john@\"") + kNotOneAddress}}},
      {"two addresses", "USER=PAUL POE PASSON=paul@example.org, ann@example.org\r\n",
       {{1, S("USER= entry \"PAUL POE PASSON=paul@example.org, ann@example.org\" has "
              "\"paul@example.org, ann@example.org\"") + kNotOneAddress}}},
      {"an address with a display name", "USER=SYSOP PASSON=Sysop <sysop@example.org>\r\n",
       {{1, S("USER= entry \"SYSOP PASSON=Sysop <sysop@example.org>\" has "
              "\"Sysop <sysop@example.org>\"") + kNotOneAddress}}},
      {"an address without its \"@\"", "USER=DAN BROWN PASSON=dan.brown\r\n",
       {{1, "USER= entry \"DAN BROWN PASSON=dan.brown\" has \"dan.brown\" after PASSON=, "
            "which has no \"@\": passon-sendmail takes it for a board user's name and does "
            "not mail its copies (\"not mailed\")."}}},
      {"no address at all", "USER=MARY ROE\r\n",
       {{1, S("USER= entry \"MARY ROE\" has no PASSON=") + kNoAddress}}},
      {"a bad address of a name given twice and in small letters",
       "USER=ANN LEE PASSON=ann@example.org\r\nUSER=Ann Lee PASSON=ann at@example\r\n"
       "USER=ANN LEE PASSON=x\r\n",
       {{2, S("USER= entry \"Ann Lee PASSON=ann at@example\" has \"ann at@example\"") +
                kNotOneAddress},
        {2, S("USER= name \"Ann Lee\" has small letters") + kNeverMatches},
        {3, S("USER= entry \"ANN LEE PASSON=x\" has fewer than two characters after "
              "PASSON=") + kNoAddress},
        {3, "USER= name \"ANN LEE\" is already on line 1; only the first entry counts."}}},
      {"user name in small letters", "USER=John Doe PASSON=jd@x\r\n",
       {{1, S("USER= name \"John Doe\" has small letters") + kNeverMatches}}},
      {"user name with doubled blanks and a tab", "USER=JOHN  DOE\tX PASSON=jd@x\r\n",
       {{1, S("USER= name \"JOHN  DOE\tX\" has doubled blanks and a tab") + kNeverMatches}}},
      {"user name with tabs left at its ends",
       "USER=\tJOHN PASSON=j@x\r\nUSER=MARY \tPASSON=m@x\r\n",
       {{1, S("USER= name \"\tJOHN\" has a tab at its start or end") + kNeverMatches},
        {2, S("USER= name \"MARY \t\" has a tab at its start or end") + kNeverMatches}}},
      {"every fault of a name in one finding", "USER=\tjohn  doe PASSON=j@x\r\n",
       {{1, S("USER= name \"\tjohn  doe\" has small letters, doubled blanks and a tab at its "
              "start or end") + kNeverMatches}}},
      {"the same user twice",
       "USER=JOHN DOE PASSON=a@x\r\nUSER=MARY ROE PASSON=m@x\r\nuser=JOHN DOE passon=b@x\r\n",
       {{3, "USER= name \"JOHN DOE\" is already on line 1; only the first entry counts."}}},

      // The file's end and its line numbers.
      {"a line added after the end-of-file mark", "USER=A PASSON=a@b\r\n\x1AUSER=B PASSON=cd\n",
       {{2, "The file ends at the end-of-file mark (byte 0x1A) on this line; the 17 bytes "
            "after it are not read."}}},
      {"the end-of-file mark inside a line", "USER=A PASSON=a@b\x1AUSER=B\r\n",
       {{1, "The file ends at the end-of-file mark (byte 0x1A) on this line; the 8 bytes "
            "after it are not read."}}},
      {"line numbers after CR, LF, CR LF and a byte-order mark",
       "\xEF\xBB\xBF; remark\rdatapath=a\ndatapath=b\r\n\r\ndatapath=c",
       {{2, "\"datapath=a\" is ignored: DATAPATH= counts only in capitals."},
        {3, "\"datapath=b\" is ignored: DATAPATH= counts only in capitals."},
        {5, "\"datapath=c\" is ignored: DATAPATH= counts only in capitals."}}},
      {"line numbers over NULs and CR NUL LF", S("\0\r\0\ndatapath=a\0b\r\n", 18),
       {{2, "\"datapath=ab\" is ignored: DATAPATH= counts only in capitals."}}},
      {"a long value cut", "datapath=" + S(70, 'x') + "\r\n",
       {{1, "\"datapath=" + S(51, 'x') + "...\" is ignored: DATAPATH= counts only in "
            "capitals."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // EXPECT and not ASSERT, so a failing row does not keep the later rows from being checked.
    EXPECT_EQ(CheckConfigurationText(c.text, kMaxConference), c.findings);
  }
}

// Past twenty findings for one line the items are only counted; the item a
// run stops on is named all the same.
TEST(ConfigurationCheckTest, ALineOfManyBadItemsIsCountedPastTwenty) {
  // Builds 27 bad items: 25 times "x", which holds no number, then 51 and 52, which lie outside
  // the board. The first item that stops a run is therefore number 26, well past the twenty that
  // are named in turn.
  std::string text = "CHECKCONF=";
  for (int n = 0; n < 25; ++n) text += "x,";
  text += "51,52";
  const std::vector<ConfigurationFinding> findings = CheckConfigurationText(text, kMaxConference);
  // Twenty named items, the one for 51 and the closing count make 22. ASSERT ends the test on
  // another size, because the lines below index up to 21.
  ASSERT_EQ(findings.size(), 22u);
  // Index 19 is the twentieth finding, the last one reported simply because its turn has come.
  EXPECT_EQ(findings[19],
            (ConfigurationFinding{
                1, "CHECKCONF= item \"x\" holds no number; a run reads it as conference 0."}));
  // The five "x" items between the twentieth and 51 are passed over without a finding of their
  // own.
  EXPECT_EQ(findings[20], (ConfigurationFinding{1, std::string("CHECKCONF= item \"51\"") +
                                                       kOutsideTheBoard}));
  // The 6 are those five "x" items and 52. A run has already stopped on 51, so 52 is only counted.
  // Together 20 + 1 + 6 gives the 27 items of the line.
  EXPECT_EQ(findings[21], (ConfigurationFinding{1, "This CHECKCONF= line has 6 more such items."}));
}

// The check says a run stops on a CHECKCONF= item exactly when the run
// does, and names the e-mail conference as scanned exactly when the run's
// check list selects it.
TEST(ConfigurationCheckTest, AgreesWithTheRun) {
  // No expected results stand beside these texts; check and run are compared with each other. The
  // texts gather cases where two readers could easily differ: a closing comma, blanks inside a
  // number, halves that need rounding, a bad line replaced by a good one, a byte-order mark and an
  // end-of-file mark. Two literals are split after \xBF and \x1A because the C of CHECKCONF is a
  // hex digit and would be taken into the escape.
  const char* const texts[] = {
      "CHECKCONF=1,2,\r\nEMAILCONF=2\r\n",
      "CHECKCONF=1,2,\r\nEMAILCONF=1\r\n",
      "CHECKCONF=1 2\r\nEMAILCONF=12\r\n",
      "CHECKCONF=1\n2\r\nEMAILCONF=2\r\n",
      "CHECKCONF=abc\r\nEMAILCONF=\r\n",
      "CHECKCONF=49.5\r\nEMAILCONF=50\r\n",
      "CHECKCONF=50.5\r\nEMAILCONF=50\r\n",
      "CHECKCONF=-0.5\r\nEMAILCONF=0\r\n",
      "CHECKCONF=51\r\n",
      "CHECKCONF=50.6\r\n",
      "CHECKCONF=-1\r\nCHECKCONF=1\r\n",
      "CHECKCONF=, 5 1\r\n",
      "\xEF\xBB\xBF" "CHECKCONF=9\r\nEMAILCONF=9\r\n",
      "CHECKCONF=9\r\n\x1A" "CHECKCONF=51\r\nEMAILCONF=9\r\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::vector<ConfigurationFinding> findings =
        CheckConfigurationText(text, kMaxConference);
    // Looks at the end of the sentence because its beginning quotes the item or conference, which
    // differs from text to text.
    const auto says = [&](const std::string& end) {
      return std::any_of(findings.begin(), findings.end(), [&](const ConfigurationFinding& f) {
        return f.text.ends_with(end);
      });
    };
    // Made anew for each text, so that no check list, e-mail conference or error state from the
    // text before can affect the comparison.
    TestPlatform t;
    RunContext& ctx = t.context();
    ctx.user_capacity = 1000;
    MemorySetup(ctx);
    // The run must judge items by the same limit that the check was given above; otherwise the two
    // could disagree on an item such as 51 with neither being wrong.
    ctx.board.max_conference = kMaxConference;
    // One direction of the agreement: where the check foretells the stop, the read has to fail
    // through the error trap with exactly error 9.
    if (says("a run stops on it with run-time error 9.")) {
      ExpectFailure([&] { ReadConfigurationText(ctx, text); }, FailureEntry::ErrorTrap, 9);
      // After a stop the list may be only partly filled, so its content is not compared with the
      // findings.
      continue;
    }
    // The other direction: if the check named no such item, a read that fails all the same makes
    // the test fail.
    ExpectNoRunFailure([&] { ReadConfigurationText(ctx, text); }, ctx.error_context);
    const int16_t output = ctx.config.output_conference;
    const std::vector<Selection>& list = ctx.config.check_list;
    // An e-mail conference below 0 or past the end of the list counts as not scanned. Both bounds
    // come before the lookup, so that the list is not indexed outside its size.
    const bool scanned = output >= 0 && static_cast<size_t>(output) < list.size() &&
                         list[static_cast<size_t>(output)] == Selection::Selected;
    // Fails both when the check names a conference the run does not select and when it is silent
    // about one that the run does. With CHECKCONF=1,2, and EMAILCONF=2, entry 2 of the list has to
    // be selected and the finding has to be there.
    EXPECT_EQ(says("back there and passes them over."), scanned);
  }
}

}  // namespace
}  // namespace passon
