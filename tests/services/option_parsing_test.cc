/*
 * Runs the option parser on small command lines and compares what it reports: the options found,
 * their values, the error text and the index where the arguments begin. The table cases turn their
 * strings into an argv as main would get it, with a program name in front and a null pointer at
 * the end. A last test checks the line printed for a usage error.
 */
#include "services/option_parsing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace passon {
namespace {

// Lies above what an unsigned char can hold (0 to 255), so it cannot be mistaken for a short
// option's letter.
constexpr int kLongOnly = 256;
constexpr LongOption kLong[] = {{"quiet", 'q'}, {"help", 'h'}, {"dry-run", 'n'},
                                {"check", kLongOnly}};

// The strings are taken by value because argv needs writable characters; its pointers lead into
// these copies and are good only until the call returns.
ParsedOptions Parse(std::vector<std::string> args) {
  std::vector<char*> argv;
  static char program[] = "prog";
  argv.push_back(program);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The count leaves out the closing null pointer: one option makes three entries and a count of
  // 2.
  return ParseOptions(static_cast<int>(argv.size()) - 1, argv.data(), "qhn", kLong);
}

TEST(OptionParsingTest, OptionsUntilTheFirstArgumentAndTheFirstUnknownOne) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> given;
    const char* unknown;
    // An index into argv, where 0 is the program: for -q file -n it is 2, the place of file. With
    // no argument left it equals the count.
    int first_argument;
  };
  const Case cases[] = {
      {{}, {}, "", 1},
      {{"-q", "-n"}, {'q', 'n'}, "", 3},
      {{"-qn"}, {'q', 'n'}, "", 2},
      {{"--quiet", "--check"}, {'q', kLongOnly}, "", 3},
      {{"--dry"}, {'n'}, "", 2},  // shortened while unambiguous
      {{"-x"}, {}, "unknown option -x", 2},
      {{"-qx"}, {'q'}, "unknown option -x", 2},
      {{"--bogus", "-y"}, {}, "unknown option --bogus", 3},
      {{"--quiet=yes"}, {}, "unknown option --quiet=yes", 2},
      // The first argument ends the options: what follows is not read.
      {{"-q", "file", "-n"}, {'q'}, "", 2},
      {{"--", "-q"}, {}, "", 2},
      {{"-h", "--", "-x"}, {'h'}, "", 3},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Twice: the C library's parser keeps its place between calls.
    for (int round = 0; round < 2; ++round) {
      const ParsedOptions parsed = Parse(c.args);
      EXPECT_EQ(parsed.given, c.given);
      EXPECT_EQ(parsed.unknown, c.unknown);
      EXPECT_EQ(parsed.first_argument, c.first_argument);
    }
  }
}

// An option with a value takes it joined or as the next argument, whatever
// that begins with; the others have none.
TEST(OptionParsingTest, AnOptionsValue) {
  constexpr LongOption kWithValue[] = {{"quiet", 'q'}, {"file", 'f', OptionValue::Required}};
  struct Case {
    std::vector<std::string> args;
    std::vector<int> given;
    // Runs parallel to given, with an empty string for an option that takes no value. An option
    // whose value is missing enters neither list.
    std::vector<std::string> values;
    const char* unknown;
  };
  const Case cases[] = {
      {{"-f", "x", "-q"}, {'f', 'q'}, {"x", ""}, ""},
      {{"-qfx"}, {'q', 'f'}, {"", "x"}, ""},
      {{"--file", "-q"}, {'f'}, {"-q"}, ""},
      {{"--file=a b", "--quiet"}, {'f', 'q'}, {"a b", ""}, ""},
      {{"-q", "-f"}, {'q'}, {""}, "option -f needs a value"},
      {{"--file"}, {}, {}, "option --file needs a value"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::vector<std::string> args = c.args;
    std::vector<char*> argv;
    static char program[] = "prog";
    argv.push_back(program);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const ParsedOptions parsed =
        ParseOptions(static_cast<int>(argv.size()) - 1, argv.data(), "qf:", kWithValue);
    EXPECT_EQ(parsed.given, c.given);
    EXPECT_EQ(parsed.values, c.values);
    EXPECT_EQ(parsed.unknown, c.unknown);
  }
}

TEST(OptionParsingTest, AUsageErrorIsOneLineAfterTheProgramsName) {
  EXPECT_EQ(UsageErrorLine("passon-sendmail", "unknown option -x"),
            "passon-sendmail: unknown option -x\n");
}

}  // namespace
}  // namespace passon
