/*
 * Checks how PASSON.CFG is found, split into lines, read and validated, and what is reported when
 * one of these steps fails. Tests that need a run build a ConfigRun and feed it text, either
 * straight through ReadConfigurationText or as a file through LoadConfiguration, then look at what
 * the context holds. Only the second way searches for the file and validates the result, so texts
 * that lack required keys can still be read by the first. User names go to the context's string
 * table, the other settings to its configuration. The line splitter, item splitter and number
 * functions are also tested alone, without a run.
 */
#include "config/configuration.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/board_setup.h"
#include "core/run_context.h"
#include "run/memory_setup.h"
#include "services/run_failure.h"
#include "services/string_table.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExpectFailure;
using test::ExpectNoRunFailure;
using test::FaultyFileSystem;
using test::TestPlatform;

// The highest conference number, itself valid: the check list has 51 entries, for 0 to 50, so
// CHECKCONF=50 is accepted and CHECKCONF=51 ends the run with error 9.
constexpr int32_t kMaxConference = 50;

// A run context as the main run leaves it before the configuration: the
// string table set up for 1000 users and the board read.
struct ConfigRun {
  TestPlatform t;
  // Has to stay below t: members are initialised in the order of their declaration, and this
  // reference is bound to the context that t supplies.
  RunContext& ctx = t.context();
  ConfigRun() {
    // Set before MemorySetup, which is given nothing but the context and so has to find the
    // capacity there.
    ctx.user_capacity = 1000;
    MemorySetup(ctx);
    // A test may change this after construction, as the one with long lines does, provided it does
    // so before the text is read.
    ctx.board.max_conference = kMaxConference;
    ctx.board.max_file_area = 10;
  }
  // Reads the stored names back in element order. Each entry takes two calls: the first, with an
  // empty probe, yields the length, and the second is given a text already of that length to fill.
  std::vector<std::string> Users() {
    std::vector<std::string> users;
    for (int16_t n = 0; n <= ctx.config.last_user_index; ++n) {
      int16_t length = 0;
      int16_t ecode = 0;
      std::string probe;
      ctx.string_table.GetElement(length, ctx.table_slot, n, probe, ecode);
      std::string text(static_cast<size_t>(length), ' ');
      // An entry of length 0, as "USER=" makes, needs no second call. It is still added as an
      // empty text, so positions in the result match the element numbers.
      if (length > 0) {
        ctx.string_table.GetElement(length, ctx.table_slot, n, text, ecode);
      }
      users.push_back(text);
    }
    return users;
  }
  // Turns the list, which is indexed by conference number, into the numbers selected in ascending
  // order. The order and repeats of the CHECKCONF= items therefore do not show: "3, 1 ,2" gives
  // {1, 2, 3}.
  std::vector<int> Selected() const {
    std::vector<int> selected;
    for (size_t n = 0; n < ctx.config.check_list.size(); ++n) {
      if (ctx.config.check_list[n] == Selection::Selected) selected.push_back(static_cast<int>(n));
    }
    return selected;
  }
};

TEST(ConfigurationTest, EachLineRule) {
  struct Case {
    const char* label;
    std::string text;
    // The defaults from here on are the state after a text that sets nothing. A case names only
    // what its text changes, and a line that must be ignored is tested by naming no change at all.
    std::vector<std::string> users = {};
    // -1 stands for no conference, and EMAILCONF=-1 gives the same value; validation treats both
    // as undefined.
    int16_t output = -1;
    std::string data_path = "";
    bool log_enabled = false;
    std::string log_file = "";
    bool has_list = false;
    std::vector<int> selected = {};
  };
  using S = std::string;
  // Keys are not matched alike: USER=, EMAILCONF= and CHECKCONF= count in small letters too,
  // DATAPATH= and LOGFILE= only in capitals. DATAPATH= also needs two characters after it, so
  // "DATAPATH=C" with its 10 characters is ignored and "DATAPATH=C:" with 11 is taken. For USER=
  // the lines add up, while for the other keys the last accepted line counts. In "2.5,3.5,1e1,4.4"
  // the items become 2, 4, 10 and 4, so conference 4 is selected twice and listed once.
  const Case cases[] = {
      {.label = "key in small letters, case of the value kept",
       .text = "user=Jane Doe\r\n", .users = {"Jane Doe"}},
      {.label = "blank before the key", .text = " USER=Jane Doe\r\n"},
      {.label = "empty and blank values are entries",
       .text = "USER=\r\nUSER=   \r\n", .users = {"", ""}},
      {.label = "blanks trimmed, tabs kept, file order",
       .text = "USER=  Ann Lee  \r\nUSER=\tBob\t\r\n",
       .users = {"Ann Lee", "\tBob\t"}},
      {.label = "datapath in small letters", .text = "datapath=C:\\MAIL\r\n"},
      {.label = "DATAPATH= line of 10 characters", .text = "DATAPATH=C\r\n"},
      {.label = "DATAPATH=C:", .text = "DATAPATH=C:\r\n", .data_path = "C:\\"},
      {.label = "DATAPATH trimmed, no second backslash",
       .text = "DATAPATH= C:\\MAIL\\ \r\n", .data_path = "C:\\MAIL\\"},
      // Blanks alone would make the data path the host's root.
      {.label = "DATAPATH of blanks counts as none", .text = "DATAPATH=   \r\n"},
      {.label = "DATAPATH of blanks keeps the one before",
       .text = "DATAPATH=C:\\MAIL\r\nDATAPATH=    \r\n", .data_path = "C:\\MAIL\\"},
      {.label = "DATAPATH host name", .text = "DATAPATH=/srv/pass\r\n",
       .data_path = "/srv/pass/"},
      {.label = "DATAPATH host name with its slash",
       .text = "DATAPATH=/srv/pass/\r\n", .data_path = "/srv/pass/"},
      {.label = "last DATAPATH counts",
       .text = "DATAPATH=D:\\A\r\nDATAPATH=C\r\nDATAPATH=E:\\B\r\n",
       .data_path = "E:\\B\\"},
      {.label = "LOGFILE= alone", .text = "LOGFILE=\r\n"},
      {.label = "LOGFILE= of blanks logs to an empty name", .text = "LOGFILE=   \r\n",
       .log_enabled = true, .log_file = ""},
      {.label = "LOGFILE= of blanks is the last one that counts",
       .text = "LOGFILE=RUN.LOG\r\nLOGFILE=  \r\n", .log_enabled = true,
       .log_file = ""},
      {.label = "LOGFILE trimmed", .text = "LOGFILE= RUN.LOG \r\n",
       .log_enabled = true, .log_file = "RUN.LOG"},
      {.label = "logfile in small letters", .text = "logfile=run.log\r\n"},
      {.label = "EMAILCONF= empty", .text = "EMAILCONF=\r\n", .output = 0},
      {.label = "EMAILCONF=-1", .text = "EMAILCONF=-1\r\n", .output = -1},
      {.label = "EMAILCONF=7 Mail", .text = "EmailConf=7 Mail\r\n", .output = 7},
      {.label = "EMAILCONF half to even down", .text = "EMAILCONF=12.5\r\n",
       .output = 12},
      {.label = "EMAILCONF half to even up", .text = "EMAILCONF=13.5\r\n",
       .output = 14},
      {.label = "EMAILCONF blanks inside", .text = "EMAILCONF= 1 2\r\n",
       .output = 12},
      {.label = "EMAILCONF 16-bit limits",
       .text = "EMAILCONF=-32768\r\nEMAILCONF=32767\r\n", .output = 32767},
      {.label = "CHECKCONF=1,2,3", .text = "CHECKCONF=1,2,3\r\n",
       .has_list = true, .selected = {1, 2, 3}},
      {.label = "CHECKCONF blanks around items", .text = "CHECKCONF=3, 1 ,2\r\n",
       .has_list = true, .selected = {1, 2, 3}},
      {.label = "CHECKCONF empty item", .text = "checkconf=1,,3\r\n",
       .has_list = true, .selected = {1, 3}},
      {.label = "CHECKCONF leading comma", .text = "CHECKCONF=,5\r\n",
       .has_list = true, .selected = {5}},
      {.label = "CHECKCONF closing comma takes the last number",
       .text = "CHECKCONF=1,2,\r\n", .has_list = true, .selected = {1, 2}},
      {.label = "CHECKCONF commas only", .text = "CHECKCONF=,,,\r\n",
       .has_list = true},
      {.label = "CHECKCONF=abc", .text = "CHECKCONF=abc\r\n", .has_list = true,
       .selected = {0}},
      {.label = "CHECKCONF=1 2", .text = "CHECKCONF=1 2\r\n", .has_list = true,
       .selected = {12}},
      {.label = "CHECKCONF= empty", .text = "CHECKCONF=\r\n", .has_list = true},
      {.label = "CHECKCONF top of the range", .text = "CHECKCONF=50,0\r\n",
       .has_list = true, .selected = {0, 50}},
      {.label = "CHECKCONF halves and exponents",
       .text = "CHECKCONF=2.5,3.5,1e1,4.4\r\n", .has_list = true,
       .selected = {2, 4, 10}},
      {.label = "second CHECKCONF rebuilds",
       .text = "CHECKCONF=1,7\r\nCHECKCONF=2,3\r\n", .has_list = true,
       .selected = {2, 3}},
      {.label = "LF alone ends lines",
       .text = "EMAILCONF=5\nUSER=Bob\nDATAPATH=C:\\X\n", .users = {"Bob"},
       .output = 5, .data_path = "C:\\X\\"},
      {.label = "LF ends a USER= value",
       .text = "USER=Ann\nUSER=Bob\n", .users = {"Ann", "Bob"}},
      {.label = "LF CR is two line ends",
       .text = "USER=Ann\n\rUSER=Bob\r\n", .users = {"Ann", "Bob"}},
      {.label = "byte-order mark before the first key",
       .text = "\xEF\xBB\xBFUSER=Ann\n", .users = {"Ann"}},
      {.label = "CR alone ends lines", .text = "USER=Ann\rUSER=Bob\r",
       .users = {"Ann", "Bob"}},
      {.label = "last line without line end",
       .text = "USER=Ann\r\nUSER=Bob", .users = {"Ann", "Bob"}},
      {.label = "0x1A ends the file",
       .text = "USER=Ann\x1A more\r\nUSER=Bob\r\n", .users = {"Ann"}},
      {.label = "NUL bytes dropped",
       .text = S("US\0ER=A\0nn\r\0\nUSER=Bob\r\n", 23), .users = {"Ann", "Bob"}},
      {.label = "blank lines and remarks ignored",
       .text = "\r\n\r\n; USER=x\r\nREM EMAILCONF=3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new run for each case, so that no user or setting left by one text can reach the next.
    ConfigRun run;
    ReadConfigurationText(run.ctx, c.text);
    const RunConfig& config = run.ctx.config;
    EXPECT_EQ(run.Users(), c.users);
    // Element numbers start at 0: two users give 1, and a text without users gives -1, which also
    // keeps the loop in Users() from running.
    EXPECT_EQ(config.last_user_index, static_cast<int16_t>(c.users.size()) - 1);
    EXPECT_EQ(config.output_conference, c.output);
    EXPECT_EQ(config.data_path, c.data_path);
    EXPECT_EQ(config.log_enabled, c.log_enabled);
    EXPECT_EQ(config.log_file_name, c.log_file);
    EXPECT_EQ(config.has_check_list, c.has_list);
    // The size is checked only where a CHECKCONF= line was read. An empty "CHECKCONF=" counts as
    // one: it builds the full list with nothing selected.
    if (c.has_list) {
      EXPECT_EQ(config.check_list.size(), size_t{kMaxConference} + 1);
    }
    EXPECT_EQ(run.Selected(), c.selected);
  }
}

std::vector<std::string> LinesOf(std::string_view bytes) {
  std::vector<std::string> lines;
  // Each line is copied into a string of its own, so the result does not depend on how long the
  // view handed to the callback stays valid.
  ForEachConfigurationLine(bytes, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(ConfigurationTest, LineEnds) {
  struct Case {
    const char* label;
    // Some literals below are written in two pieces, such as "\x1A" "C", because a hex escape
    // takes in every hex digit that follows it and C is one. Texts with a NUL inside are given an
    // explicit length, since a string made from the bare literal would end at the first NUL.
    std::string bytes;
    std::vector<std::string> lines;
  };
  using S = std::string;
  // NUL bytes are dropped before line ends are paired, so CR NUL LF is one end just as CR LF is.
  // The byte-order mark is matched on the bytes as they stand: EF NUL BB BF is no mark, and its
  // three other bytes stay in the line. 0x1A ends the input but keeps the line begun before it, so
  // "A\r\nB\x1A" still yields "B"; directly after a line end it adds no empty line.
  const Case cases[] = {
      {"CR LF", "A\r\nB\r\n", {"A", "B"}},
      {"LF", "A\nB\n", {"A", "B"}},
      {"CR", "A\rB\r", {"A", "B"}},
      {"LF CR is two ends", "A\n\rB", {"A", "", "B"}},
      {"CR CR is two ends", "A\r\rB", {"A", "", "B"}},
      {"CR LF LF", "A\r\n\nB", {"A", "", "B"}},
      {"mixed", "A\r\nB\nC\rD\r\n", {"A", "B", "C", "D"}},
      {"blank lines", "\r\n\n\r", {"", "", ""}},
      {"no last line end", "A\r\nB", {"A", "B"}},
      {"empty file", "", {}},
      {"NUL inside a line", S("A\0B\r\n", 5), {"AB"}},
      {"CR NUL LF is one end", S("A\r\0\nB", 5), {"A", "B"}},
      {"CR NUL NUL LF is one end", S("A\r\0\0\nB", 6), {"A", "B"}},
      {"LF NUL CR is two ends", S("A\n\0\rB", 5), {"A", "", "B"}},
      {"NUL line", S("A\r\n\0\r\nB", 7), {"A", "", "B"}},
      {"NULs after the last line end", S("A\r\n\0\0", 5), {"A"}},
      {"0x1A ends the file", "A\r\nB\x1A" "C\r\nD", {"A", "B"}},
      {"0x1A between CR and LF", "A\r\x1A\nB", {"A"}},
      {"0x1A first", "\x1A" "A\r\n", {}},
      {"byte-order mark", "\xEF\xBB\xBFUSER=A\r\n", {"USER=A"}},
      {"byte-order mark alone", "\xEF\xBB\xBF", {}},
      {"byte-order mark, then LF", "\xEF\xBB\xBF\nA", {"", "A"}},
      {"partial byte-order mark kept", "\xEF\xBBUSER=A", {"\xEF\xBBUSER=A"}},
      {"byte-order mark cut by a NUL kept", S("\xEF\0\xBB\xBF" "A", 5), {"\xEF\xBB\xBF" "A"}},
      {"second byte-order mark kept", "\xEF\xBB\xBF\xEF\xBB\xBF" "A", {"\xEF\xBB\xBF" "A"}},
      {"byte-order mark on a later line kept", "A\n\xEF\xBB\xBF" "B", {"A", "\xEF\xBB\xBF" "B"}},
      {"byte-order mark, then 0x1A", "\xEF\xBB\xBF\x1A" "A", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LinesOf(c.bytes), c.lines);
  }
}

TEST(ConfigurationTest, CheckItems) {
  struct Case {
    const char* value;
    std::vector<std::string> items;
  };
  // Empty items are passed over wherever they stand, but a blank makes an item: "," yields none
  // and " " yields one. Blanks are handed on untrimmed, which does no harm to the value because
  // the number conversion drops them.
  const Case cases[] = {
      {"1,2,3", {"1", "2", "3"}}, {"3, 1 ,2", {"3", " 1 ", "2"}},
      {"1,,3", {"1", "3"}},       {",5", {"5"}},
      {"1,2,", {"1", "2"}},       {",,,", {}},
      {"", {}},                   {"1 2", {"1 2"}},
      {",", {}},                  {" ", {" "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> items;
    ForEachCheckItem(c.value, [&](std::string_view item) { items.emplace_back(item); });
    EXPECT_EQ(items, c.items);
  }
}

TEST(ConfigurationTest, UserEntriesCountLongestAndElementNumber) {
  ConfigRun run;
  ReadConfigurationText(run.ctx, "USER=Al\r\nUSER=Bernadette\r\nUSER=Cy\r\n");
  // Three names give a last index of 2, counted from 0, but an element number of 3, counted from
  // 1. The longest name stands in the middle, so a length taken from the first or last entry would
  // not pass.
  EXPECT_EQ(run.ctx.config.last_user_index, 2);
  EXPECT_EQ(run.ctx.config.longest_user_length, 10);
  EXPECT_EQ(run.ctx.element_number, 3);
}

TEST(ConfigurationTest, TheThousandAndSecondUserEndsInTheErrorReport) {
  struct Case {
    int lines;
    bool fails;
  };
  // The capacity of 1000 is the highest index and not the count: U0 to U1000 are 1001 names and
  // fit, and the name after them has no place.
  for (const Case& c : {Case{1001, false}, Case{1002, true}}) {
    SCOPED_TRACE(c.lines);
    ConfigRun run;
    std::string text;
    for (int n = 0; n < c.lines; ++n) text += "USER=U" + std::to_string(n) + "\r\n";
    if (!c.fails) {
      ReadConfigurationText(run.ctx, text);
      EXPECT_EQ(run.ctx.config.last_user_index, 1000);
      EXPECT_EQ(run.Users().back(), "U1000");
      continue;
    }
    // Put in place by hand so that the last check can show the failure leaves it as it was.
    run.ctx.error_context = "ERROR reading PASSON.CFG";
    // A full table ends in the error report, not in the error trap that numbers out of range lead
    // to. The error number is 0; the cause is in ecode, and element_number names the entry that
    // did not fit.
    ExpectFailure([&] { ReadConfigurationText(run.ctx, text); }, FailureEntry::ErrorReport, 0);
    EXPECT_EQ(run.ctx.ecode, 8);
    EXPECT_EQ(run.ctx.element_number, 1002);
    EXPECT_EQ(run.ctx.error_context, "ERROR reading PASSON.CFG");
  }
}

TEST(ConfigurationTest, NumbersOutOfRangeEndTheRun) {
  struct Case {
    const char* text;
    int error_number;
  };
  // The two keys fail with different numbers: 9 for a conference outside the check list, 6 for an
  // EMAILCONF= value that does not fit 16 bits. 50.5001 lies just past the half and rounds to 51,
  // whereas 50.5 would round to the even 50. 1e400 converts to infinity, which the range check has
  // to catch before the value is used as an index.
  const Case cases[] = {
      {"CHECKCONF=51\r\n", 9},
      {"CHECKCONF=1,-1\r\n", 9},
      {"CHECKCONF=50.5001\r\n", 9},
      {"CHECKCONF=99999999999\r\n", 9},
      {"CHECKCONF=1e400\r\n", 9},
      {"EMAILCONF=32768\r\n", 6},
      {"EMAILCONF=-32769\r\n", 6},
      {"EMAILCONF=1e10\r\n", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConfigRun run;
    ExpectFailure([&] { ReadConfigurationText(run.ctx, c.text); }, FailureEntry::ErrorTrap,
                  c.error_number);
    EXPECT_EQ(run.ctx.error_context, "ERROR reading PASSON.CFG");
  }
}

TEST(ConfigurationTest, ConvertNumberReadsTheLeadingDecimal) {
  struct Case {
    const char* text;
    double value;
  };
  // Blanks, tabs and line ends are dropped even inside the number, so " 1 2" is 12 and "1 e 2" is
  // 1e2 = 100. Reading stops at the first character that cannot continue the number: "1.2.3" gives
  // 1.2, and "2e+" gives 2 because its exponent has no digits. A text without a number gives 0,
  // and so does one too small for a double. With "0.000e999" the zero has to win over the huge
  // exponent.
  const Case cases[] = {
      {"", 0},         {"abc", 0},        {"7 Mail", 7},    {" 1 2", 12},
      {"\t3\r\n4", 34}, {"-12", -12},     {"+5", 5},        {"- 5", -5},
      {"+-5", 0},      {"1.25", 1.25},    {".5", 0.5},      {"5.", 5},
      {"1.2.3", 1.2},  {"2e3", 2000},     {"2E-1", 0.2},    {"2e", 2},
      {"2e+", 2},      {"1 e 2", 100},    {"3x4", 3},       {"--1", 0},
      {"1e-400", 0},   {"0.000e999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(ConvertNumber(c.text), c.value);
  }
  // Overflow gives infinity and not an error, which leaves the refusal to the range checks of the
  // keys. It happens without an exponent too: 400 nines are far above the largest double, about
  // 1.8e308.
  EXPECT_TRUE(std::isinf(ConvertNumber("1e400")));
  EXPECT_TRUE(std::isinf(ConvertNumber(std::string(400, '9'))));
}

TEST(ConfigurationTest, HasLeadingNumberTellsAZeroFromNoNumber) {
  struct Case {
    const char* text;
    bool has_number;
  };
  // At least one digit is needed: ".5" and "5." have one, "-" and "." do not. ConvertNumber alone
  // cannot tell these apart, as it returns 0 for "0" and for "abc".
  const Case cases[] = {
      {"0", true},     {"", false},     {"abc", false}, {" \t", false},
      {"-", false},    {".", false},    {".5", true},   {"5.", true},
      {"- 5", true},   {"+-5", false},  {"x5", false},  {"e5", false},
      {" 1 2", true},  {"7 Mail", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HasLeadingNumber(c.text), c.has_number);
  }
}

TEST(ConfigurationTest, RoundHalfToEven) {
  struct Case {
    double value;
    double rounded;
  };
  // A tie goes to the even neighbour on either side of zero: 12.5 gives 12, 13.5 gives 14, and
  // both -1.5 and -2.5 give -2. 1e300 has to come back unchanged, which rules out a detour through
  // an integer type.
  const Case cases[] = {{12.5, 12},  {13.5, 14},  {0.5, 0},     {1.5, 2},
                        {-0.5, 0},   {-1.5, -2},  {-2.5, -2},   {2.4999, 2},
                        {2.5001, 3}, {-2.6, -3},  {7, 7},       {1e300, 1e300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // This comparison takes -0.0 and 0.0 as equal, so the result for -0.5 may carry either sign.
    EXPECT_DOUBLE_EQ(RoundHalfToEven(c.value), c.rounded);
  }
}

TEST(ConfigurationTest, ValidationOrder) {
  struct Case {
    const char* text;
    const char* message;  // "" when the configuration is valid
  };
  // The checks run in a fixed order, e-mail conference, users, data path, check conferences, and
  // the first that fails is reported: the empty text lacks all four and names only the conference.
  // The last case passes with empty values, since "EMAILCONF=" is conference 0, "USER=" is an
  // entry and "CHECKCONF=" builds a list.
  const Case cases[] = {
      {"", "CONFIGURATION ERROR: No EMail OUTPUT conference defined."},
      {"USER=a\r\nDATAPATH=C:\\X\r\nCHECKCONF=1\r\n",
       "CONFIGURATION ERROR: No EMail OUTPUT conference defined."},
      {"EMAILCONF=-1\r\nUSER=a\r\nDATAPATH=C:\\X\r\nCHECKCONF=1\r\n",
       "CONFIGURATION ERROR: No EMail OUTPUT conference defined."},
      {"EMAILCONF=1\r\nDATAPATH=C:\\X\r\n",
       "CONFIGURATION ERROR: No User Names defined."},
      {"EMAILCONF=1\r\nUSER=a\r\ndatapath=C:\\X\r\nCHECKCONF=1\r\n",
       "CONFIGURATION ERROR: No DATA PATH defined."},
      {"EMAILCONF=1\r\nUSER=a\r\nDATAPATH=   \r\nCHECKCONF=1\r\n",
       "CONFIGURATION ERROR: No DATA PATH defined."},
      {"EMAILCONF=1\r\nUSER=a\r\nDATAPATH=C:\\X\r\n",
       "CONFIGURATION ERROR: No CHECK conferences defined."},
      {"EMAILCONF=\r\nUSER=\r\nDATAPATH=C:\\X\r\nCHECKCONF=\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConfigRun run;
    // The temporary directory is the run's current directory, so the file is found there without a
    // PATH.
    run.t.dir.Write("PASSON.CFG", c.text);
    if (std::string(c.message).empty()) {
      LoadConfiguration(run.ctx);
      // This text is still in the context after a load that worked, so it is no sign of a failure
      // by itself.
      EXPECT_EQ(run.ctx.error_context, "ERROR reading PASSON.CFG");
      continue;
    }
    ExpectFailure([&] { LoadConfiguration(run.ctx); }, FailureEntry::ErrorTrap, 0);
    EXPECT_EQ(run.ctx.error_context, c.message);
  }
}

// Each way the reading stops names the line and why on the detail row, in
// the check's words, while the context and the error number stay.
TEST(ConfigurationTest, EachErrorNamesTheLineAndWhy) {
  struct Case {
    const char* text;
    int error_number;
    const char* context;
    const char* detail;
  };
  const Case cases[] = {
      {"EMAILCONF=1\r\nUSER=a\r\nDATAPATH=C:\\X\r\nCHECKCONF=1, 99\r\n", 9,
       "ERROR reading PASSON.CFG",
       "line 4: CHECKCONF= item \"99\" is outside 0 to 50, the board's conferences"},
      {"USER=a\r\nEMAILCONF=99999\r\n", 6, "ERROR reading PASSON.CFG",
       "line 2: EMAILCONF= value \"99999\" is outside -32768 to 32767"},
      {"USER=a\r\nDATAPATH=C:\\X\r\nCHECKCONF=1\r\n", 0,
       "CONFIGURATION ERROR: No EMail OUTPUT conference defined.", "no EMAILCONF= line"},
      {"EMAILCONF=3\r\nUSER=a\r\nEMAILCONF=-1\r\n", 0,
       "CONFIGURATION ERROR: No EMail OUTPUT conference defined.",
       "line 3: EMAILCONF= value \"-1\" is below 0, which a run takes for no e-mail conference"},
      {" EMAILCONF=3\r\nUSER=a\r\n", 0,
       "CONFIGURATION ERROR: No EMail OUTPUT conference defined.",
       "line 1: \" EMAILCONF=3\" is ignored: a key counts only at the very start of the line"},
      {"EMAILCONF=3\r\nDATAPATH=C:\\X\r\n", 0, "CONFIGURATION ERROR: No User Names defined.",
       "no USER= line"},
      {"EMAILCONF=3\r\nUSER =a\r\n\tUSER=b\r\n", 0,
       "CONFIGURATION ERROR: No User Names defined.",
       "line 2: \"USER =a\" is ignored: a key counts only with its = right after it; "
       "line 3: \"\tUSER=b\" is ignored: a key counts only at the very start of the line"},
      {"EMAILCONF=1\r\nUSER=a\r\nCHECKCONF=1\r\n", 0, "CONFIGURATION ERROR: No DATA PATH defined.",
       "no DATAPATH= line"},
      {"EMAILCONF=1\r\nUSER=a\r\nDATAPATH=.\r\nCHECKCONF=1\r\n", 0,
       "CONFIGURATION ERROR: No DATA PATH defined.",
       "line 3: \"DATAPATH=.\" is ignored: DATAPATH= needs at least two characters after it"},
      {"EMAILCONF=1\r\nUSER=a\r\nDATAPATH=C\r\ndatapath=C:\\X\r\nDATAPATH=   \r\n", 0,
       "CONFIGURATION ERROR: No DATA PATH defined.",
       "line 3: \"DATAPATH=C\" is ignored: DATAPATH= needs at least two characters after it; "
       "line 4: \"datapath=C:\\X\" is ignored: DATAPATH= counts only in capitals; "
       "line 5: \"DATAPATH=   \" is ignored: it names no directory"},
      {"EMAILCONF=1\r\nUSER=a\r\nDATAPATH=C:\\X\r\n", 0,
       "CONFIGURATION ERROR: No CHECK conferences defined.", "no CHECKCONF= line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConfigRun run;
    run.t.dir.Write("PASSON.CFG", c.text);
    ExpectFailure([&] { LoadConfiguration(run.ctx); }, FailureEntry::ErrorTrap, c.error_number);
    EXPECT_EQ(run.ctx.error_context, c.context);
    EXPECT_EQ(run.ctx.error_detail, c.detail);
  }
}

// One line for each of the four keys that validation requires. Later tests recognise this file by
// its output conference 4, so a change of that number has to be made in them as well.
const char kValidConfiguration[] =
    "EMAILCONF=4\r\nUSER=Ann\r\nDATAPATH=C:\\P\r\nCHECKCONF=1\r\n";


TEST(ConfigurationTest, FilesWrittenOnTheHostLoad) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> users;
    int16_t output;
    std::vector<int> selected;
    std::string data_path;
  };
  // A value runs to the end of its line, so the second '=' in a USER= line belongs to the entry.
  // The data path gains a closing separator to suit its form: "/srv/bbs/passon" gets a slash and
  // "C:\\P" a backslash.
  const Case cases[] = {
      {"the README example typed with LF ends",
       "USER=JOHN DOE PASSON=john@example.org\n"
       "USER=MARY ROE PASSON=mary@example.net\n"
       "CHECKCONF=1,2,3,5\n"
       "EMAILCONF=9\n"
       "DATAPATH=/srv/bbs/passon\n"
       "LOGFILE=/srv/bbs/passon/passon.log\n",
       {"JOHN DOE PASSON=john@example.org", "MARY ROE PASSON=mary@example.net"},
       9, {1, 2, 3, 5}, "/srv/bbs/passon/"},
      {"a user appended with echo after CR LF lines",
       std::string(kValidConfiguration) + "USER=BOB PASSON=bob@example.org\n",
       {"Ann", "BOB PASSON=bob@example.org"}, 4, {1}, "C:\\P\\"},
      {"a byte-order mark before the first line",
       "\xEF\xBB\xBF" + std::string(kValidConfiguration), {"Ann"}, 4, {1}, "C:\\P\\"},
      {"a byte-order mark and LF ends",
       "\xEF\xBB\xBF" "EMAILCONF=4\nUSER=Ann\nDATAPATH=C:\\P\nCHECKCONF=1",
       {"Ann"}, 4, {1}, "C:\\P\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigRun run;
    run.t.dir.Write("PASSON.CFG", c.text);
    ExpectNoRunFailure([&] { LoadConfiguration(run.ctx); }, run.ctx.error_context);
    EXPECT_EQ(run.Users(), c.users);
    EXPECT_EQ(run.ctx.config.output_conference, c.output);
    EXPECT_EQ(run.Selected(), c.selected);
    EXPECT_EQ(run.ctx.config.data_path, c.data_path);
  }
}

// A PATH text with every '@' replaced by the test's temporary directory.
std::string InTempDir(const std::string& dir, const char* path) {
  std::string out;
  for (const char* s = path; *s; ++s) {
    if (*s == '@') out += dir; else out += *s;
  }
  return out;
}

TEST(ConfigurationTest, LocatesTheFile) {
  struct Case {
    const char* label;
    const char* file;  // below the temp dir
    const char* path;  // nullptr: unset; "@" stands for the temp dir
  };
  // Each case writes just one file, so a load that works shows that this place was searched.
  // "@/none" is never created, and the search has to go on past it. The last two elements do not
  // start at the temporary directory, so they are found only if they are resolved against the
  // current directory; they also show that a backslash separates directories and that "passon" may
  // differ in case.
  const Case cases[] = {
      {"current directory", "PASSON.CFG", "@/util"},
      {"host PATH element", "util/PASSON.CFG", "@/none:@/util"},
      {"PATH element in small letters, DOS way", "UTIL/PASSON.CFG",
       "@/util"},
      {"relative PATH element", "etc/Passon/PASSON.CFG", "etc/Passon"},
      {"relative DOS PATH element", "etc/passon/PASSON.CFG", "etc\\passon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigRun run;
    run.t.environment.vars["PATH"] = InTempDir(run.t.dir.path(), c.path);
    run.t.dir.Write(c.file, kValidConfiguration);
    ExpectNoRunFailure([&] { LoadConfiguration(run.ctx); }, run.ctx.error_context);
    EXPECT_EQ(run.ctx.config.output_conference, 4);
  }
}

TEST(ConfigurationTest, MissingFileLeavesTheSearchECode) {
  struct Case {
    const char* label;
    const char* file;  // nullptr: none
    const char* path;
  };
  // In the second case the file does exist in b, but the empty element between the two colons ends
  // the search before it. In the third, writing x below a/PASSON.CFG makes that name a directory,
  // which must not be taken for the file.
  const Case cases[] = {
      {"nowhere", nullptr, "@/a:@/b"},
      {"beyond an empty element", "b/PASSON.CFG", "@/a::@/b"},
      {"only a directory of that name", "a/PASSON.CFG/x", "@/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigRun run;
    run.t.environment.vars["PATH"] = InTempDir(run.t.dir.path(), c.path);
    if (c.file) run.t.dir.Write(c.file, kValidConfiguration);
    ExpectFailure([&] { LoadConfiguration(run.ctx); }, FailureEntry::ErrorTrap, 0);
    EXPECT_EQ(run.ctx.error_context,
              "Configuration file: PASSON.CFG not found.  See documentation.");
    EXPECT_EQ(run.ctx.ecode, 258);
  }
}

TEST(ConfigurationTest, UnreadableFileIsARunTimeError) {
  ConfigRun run;
  run.t.dir.Write("PASSON.CFG", kValidConfiguration);
  // The file exists, so the search succeeds and the fault falls on the opening. That is why the
  // context speaks of an error in reading and not of a file not found, with EACCES reported as
  // error 70.
  run.t.files.FailNext(FaultyFileSystem::Op::Open, EACCES);
  ExpectFailure([&] { LoadConfiguration(run.ctx); }, FailureEntry::ErrorTrap, 70);
  EXPECT_EQ(run.ctx.error_context, "ERROR reading PASSON.CFG");
}

TEST(ConfigurationTest, LongLinesAndManyLines) {
  ConfigRun run;
  // Replaces the 50 set by the constructor, so the check list grows to 32761 entries.
  run.ctx.board.max_conference = 32760;
  std::string text = "REM " + std::string(10'000'000, 'x') + "\r\n";
  // Ten million empty items have to be passed over before the 7, so the work and the stack used
  // for each item must stay small.
  text += "CHECKCONF=" + std::string(10'000'000, ',') + "7\r\n";
  for (int n = 0; n < 100'000; ++n) {
    // The remainder keeps the number within 0 to 32760: n = 32760 gives the highest conference,
    // and n = 32761 starts again at 0. The fixed second item touches the last entry of the list on
    // each line.
    text += "CHECKCONF=" + std::to_string(n % 32761) + ",32760\r\n";
  }
  // Only this list may remain: an entry not cleared when the list is rebuilt, such as 32760, would
  // show up in Selected(). The final line has no line end and must be read all the same.
  text += "CHECKCONF=3,9\r\nEMAILCONF=2";
  ReadConfigurationText(run.ctx, text);
  EXPECT_EQ(run.Selected(), (std::vector<int>{3, 9}));
  EXPECT_EQ(run.ctx.config.output_conference, 2);
}

}  // namespace
}  // namespace passon

namespace passon {
namespace {

// text with each "@" standing for directory.
std::string WithDirectory(const char* text, const std::string& directory) {
  // Inserted text is not scanned again, so a directory whose own path holds an '@' is copied
  // correctly.
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) out += *p == '@' ? directory : std::string(1, *p);
  return out;
}

// --config names the file; the search of the current directory and PATH
// applies only without it.
TEST(ConfigurationTest, AFileNamedByTheOption) {
  // Its output conference is 7 where kValidConfiguration has 4, so the number loaded tells which
  // of the two files was read.
  const std::string other = "EMAILCONF=7\r\nUSER=Bo\r\nDATAPATH=C:\\Q\r\nCHECKCONF=2\r\n";
  struct Case {
    const char* label;
    const char* named;      // "@" stands for the temp dir
    bool here;              // a PASSON.CFG in the current directory too
    int16_t output;         // -1: not found
    const char* detail;     // when not found; "@" stands for the temp dir
  };
  // The cases that find nothing all have a valid PASSON.CFG in the current directory. If a named
  // file that is missing led back to the search, the load would succeed and the expected failure
  // would not come.
  const Case cases[] = {
      {"a host name", "@/etc/board.cfg", false, 7, ""},
      {"named over a PASSON.CFG in the current directory", "@/etc/board.cfg", true, 7, ""},
      {"a relative name, case matched the DOS way", "ETC/BOARD.CFG", true, 7, ""},
      {"a missing file in an existing directory", "@/etc/none.cfg", true, -1,
       "Tried: --config @/etc/none.cfg (no such file)"},
      {"a missing directory", "@/nowhere/board.cfg", true, -1,
       "Tried: --config @/nowhere/board.cfg (no such directory)"},
      {"an unmapped drive", "D:\\BOARD.CFG", true, -1,
       "Tried: --config D:\\BOARD.CFG (drive D: has no PASSON_DRIVE_D)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigRun run;
    auto expand = [&run](const char* text) { return WithDirectory(text, run.t.dir.path()); };
    run.t.dir.Write("etc/board.cfg", other);
    if (c.here) run.t.dir.Write("PASSON.CFG", kValidConfiguration);
    // Has to be set before the load; while it is empty, LoadConfiguration searches the current
    // directory and PATH.
    run.ctx.config.named_file = expand(c.named);
    if (c.output >= 0) {
      ExpectNoRunFailure([&] { LoadConfiguration(run.ctx); }, run.ctx.error_context);
      EXPECT_EQ(run.ctx.config.output_conference, c.output);
      // The name is kept as it was given and not as it was matched on disk: "ETC/BOARD.CFG" stays
      // in capitals although the file is etc/board.cfg.
      EXPECT_EQ(run.ctx.config.file_name, expand(c.named));
      EXPECT_EQ(run.ctx.config.found_by, ConfigFoundBy::Option);
      continue;
    }
    ExpectFailure([&] { LoadConfiguration(run.ctx); }, FailureEntry::ErrorTrap, 0);
    EXPECT_EQ(run.ctx.error_context,
              "Configuration file: " + expand(c.named) + " not found.  See documentation.");
    EXPECT_EQ(run.ctx.error_detail, expand(c.detail));
    // No search ran, so no search's ECode: the run ends on the error trap.
    EXPECT_EQ(run.ctx.ecode, 0);
  }
}

// Without the option the places searched are listed, in order, each with
// why it did not do; row 20 keeps the system's message.
TEST(ConfigurationTest, ASearchThatFindsNothingListsThePlacesTried) {
  struct Case {
    const char* label;
    const char* path;  // nullptr: unset; "@" stands for the temp dir
    const char* detail;
  };
  // Directories that merely lack the file share one note at the end of the list. A directory with
  // a reason of its own carries it right behind its name, and the shared note then reads "in the
  // others".
  const Case cases[] = {
      {"PATH unset", nullptr, "Tried: current directory @ (no PASSON.CFG); PATH not set"},
      {"two directories", "@/a:@/b",
       "Tried: current directory @ (no PASSON.CFG); PATH: @/a @/b (no PASSON.CFG)"},
      {"a missing directory among them", "@/a:@/gone:@/b",
       "Tried: current directory @ (no PASSON.CFG); PATH: @/a @/gone (no such directory) @/b "
       "(no PASSON.CFG in the others)"},
      {"an empty element ends the search", "@/a::@/c",
       "Tried: current directory @ (no PASSON.CFG); PATH: @/a (no PASSON.CFG), then an empty "
       "element, which ends the search (not searched: @/c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConfigRun run;
    auto expand = [&run](const char* text) { return WithDirectory(text, run.t.dir.path()); };
    // Both are made but left empty, so they are reported as lacking the file; "gone" is never made
    // and is reported as no such directory.
    run.t.dir.MakeDir("a");
    run.t.dir.MakeDir("b");
    // Only the last case has this directory in its PATH, behind the empty element. The valid file
    // there would make the load succeed if the search did not end at that element.
    run.t.dir.Write("c/PASSON.CFG", kValidConfiguration);
    if (c.path != nullptr) run.t.environment.vars["PATH"] = expand(c.path);
    ExpectFailure([&] { LoadConfiguration(run.ctx); }, FailureEntry::ErrorTrap, 0);
    EXPECT_EQ(run.ctx.error_context,
              "Configuration file: PASSON.CFG not found.  See documentation.");
    EXPECT_EQ(run.ctx.error_detail, expand(c.detail));
    EXPECT_EQ(run.ctx.ecode, 258);
  }
}

}  // namespace
}  // namespace passon
