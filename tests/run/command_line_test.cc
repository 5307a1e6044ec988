/*
 * Checks how arguments turn into a CommandLine and what the usage and version texts contain. The
 * parsing tests walk tables of argument lists: Parse builds a C argument array from a row and
 * hands it to ParseCommandLine, and the result's action, error and, for a run, its settings are
 * compared with that row. The usage tests search the help text for required pieces, so a new
 * option or output file needs an entry in those lists as well.
 */
#include "run/command_line.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/program_version.h"

namespace passon::test {
namespace {

// The arguments come by value because argv needs writable pointers. They point into this copy, so
// a parser that reorders or edits argv leaves the caller's table row as it was. The copy dies on
// return, so the result must hold its own text and not point into it.
CommandLine Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char program[] = "passon";
  argv.push_back(program);
  for (std::string& arg : args) argv.push_back(arg.data());
  // The array ends with a null pointer that the count leaves out, as main() receives it: for
  // {"-q"} there are three pointers and the count is 2.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

TEST(CommandLineTest, EachOptionAndEachMistake) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    RunMode mode;
    bool quiet;
    const char* error;  // the usage error's line, or ""
  } cases[] = {
      {{}, Action::Run, RunMode::Normal, false, ""},
      {{"-q"}, Action::Run, RunMode::Normal, true, ""},
      {{"--quiet"}, Action::Run, RunMode::Normal, true, ""},
      {{"-n"}, Action::Run, RunMode::DryRun, false, ""},
      {{"--dry-run"}, Action::Run, RunMode::DryRun, false, ""},
      {{"-qn"}, Action::Run, RunMode::DryRun, true, ""},
      {{"--check"}, Action::Run, RunMode::Check, false, ""},
      {{"-q", "--check"}, Action::Run, RunMode::Check, true, ""},
      {{"-h"}, Action::Help, RunMode::Normal, false, ""},
      {{"--help"}, Action::Help, RunMode::Normal, false, ""},
      {{"-V"}, Action::Version, RunMode::Normal, false, ""},
      {{"-v"}, Action::Version, RunMode::Normal, false, ""},
      {{"--version"}, Action::Version, RunMode::Normal, false, ""},
      {{"-q", "--help"}, Action::Help, RunMode::Normal, true, ""},
      {{"--help", "extra"}, Action::Help, RunMode::Normal, false, ""},
      // Long options may be shortened as long as they stay unambiguous.
      {{"--dry"}, Action::Run, RunMode::DryRun, false, ""},
      // Seen: "passon help" and "passon -v" started a full run.
      {{"help"}, Action::UsageError, RunMode::Normal, false, "passon: unexpected argument help\n"},
      {{"-x"}, Action::UsageError, RunMode::Normal, false, "passon: unknown option -x\n"},
      {{"-qx"}, Action::UsageError, RunMode::Normal, false, "passon: unknown option -x\n"},
      {{"--bogus"}, Action::UsageError, RunMode::Normal, false, "passon: unknown option --bogus\n"},
      {{"--quiet=yes"}, Action::UsageError, RunMode::Normal, false,
       "passon: unknown option --quiet=yes\n"},
      {{"--help", "--bogus"}, Action::UsageError, RunMode::Normal, false,
       "passon: unknown option --bogus\n"},
      {{"-q", "/?"}, Action::UsageError, RunMode::Normal, false, "passon: unexpected argument /?\n"},
      {{"-n", "--check"}, Action::UsageError, RunMode::Normal, false,
       "passon: --dry-run and --check cannot be given together\n"},
      // "--" ends the options; what follows is an argument all the same.
      {{"--", "-q"}, Action::UsageError, RunMode::Normal, false, "passon: unexpected argument -q\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Parsed twice: the C library's parser keeps its place between calls.
    for (int round = 0; round < 2; ++round) {
      // Parse builds a new argv from the row, so both rounds start from the same arguments and a
      // different second result points to state left over in the parser.
      const CommandLine line = Parse(c.args);
      EXPECT_EQ(line.action, c.action);
      // Mode and quiet are compared only where a run follows. The row {"-q", "--help"} lists quiet
      // as true, but nothing checks it.
      if (c.action == Action::Run) {
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.quiet, c.quiet);
      }
      // Compared for every action, so a run, help or version result must leave the error empty.
      EXPECT_EQ(line.error, c.error);
    }
  }
}

// -c/--config names the configuration file; the last one given counts.
TEST(CommandLineTest, TheConfigurationFileNamedOnTheCommandLine) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    Action action;
    // Compared only for Action::Run; in the usage error rows the "" is just a filler.
    const char* config_file;
    const char* error;
  } cases[] = {
      {{}, Action::Run, "", ""},
      {{"-c", "/etc/passon.cfg"}, Action::Run, "/etc/passon.cfg", ""},
      {{"-c/etc/passon.cfg"}, Action::Run, "/etc/passon.cfg", ""},
      {{"--config", "C:\\WC\\PASSON.CFG"}, Action::Run, "C:\\WC\\PASSON.CFG", ""},
      {{"--config=board.cfg", "-q"}, Action::Run, "board.cfg", ""},
      {{"--conf", "board.cfg"}, Action::Run, "board.cfg", ""},
      {{"-qc", "board.cfg", "--check"}, Action::Run, "board.cfg", ""},
      {{"-c", "a.cfg", "-c", "b.cfg"}, Action::Run, "b.cfg", ""},
      // A file name that looks like an option is still the value.
      {{"-c", "-n"}, Action::Run, "-n", ""},
      {{"-c"}, Action::UsageError, "", "passon: option -c needs a value\n"},
      {{"--config"}, Action::UsageError, "", "passon: option --config needs a value\n"},
      {{"-c", ""}, Action::UsageError, "", "passon: --config needs a file name\n"},
      {{"--config="}, Action::UsageError, "", "passon: --config needs a file name\n"},
      {{"-c", "a.cfg", "b.cfg"}, Action::UsageError, "", "passon: unexpected argument b.cfg\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::Run) {
      EXPECT_EQ(line.config_file, c.config_file);
    }
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(CommandLineTest, TheUsageNamesEveryOptionAndExitStatus) {
  const std::string usage = UsageText();
  // The blanks around 2 and 75 keep these exit statuses from matching digits inside a longer
  // number.
  for (const char* text : {"-q, --quiet", "-n, --dry-run", "--check", "-c, --config FILE",
                           "[-c FILE]", "-h, --help",
                           "-V, -v, --version", " 2 ", " 75 "}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the "e" of "eta" is one.
  EXPECT_EQ(VersionLine(), "PASSON version 0.50\xC3\x9F" "eta\n");
}

// Every file a run may write is named where the help says what it writes,
// in lines that fit a terminal.
TEST(CommandLineTest, TheUsageNamesEveryFileARunWrites) {
  const std::string usage = UsageText();
  const size_t writes = usage.find("Writes:");
  // Stops the test here if the heading is missing, since substr() throws when it is given npos as
  // its start.
  ASSERT_NE(writes, std::string::npos);
  // The section runs to the first blank line after the heading. Without one, find() gives npos,
  // the length becomes huge and substr() cuts it to the rest of the text.
  const std::string written = usage.substr(writes, usage.find("\n\n", writes) - writes);
  for (const char* name : {"PASSON.MSG", "PASSON.NEW", "PASSON.MPF", "PASSON.TMP", "PASSON.POS",
                           "PASSON.PTM", "PASSON.UIN", "PASSON.UTM", "PASSON.RUN", "PASSON.TFL",
                           "PASSON.TFT", "LOGFILE=",
                           "PASSON.ERR"}) {
    EXPECT_NE(written.find(name), std::string::npos) << name;
  }
  for (size_t at = 0, end; at < written.size(); at = end + 1) {
    // A last line without a newline ends at the text's size; "at" then becomes size + 1 and the
    // loop stops.
    end = std::min(written.find('\n', at), written.size());
    // The length leaves out the newline and counts bytes, not characters.
    EXPECT_LE(end - at, 79u) << written.substr(at, end - at);
  }
}

}  // namespace
}  // namespace passon::test
