/*
 * Feeds lists of words to ParseSendmailCommandLine and checks the action, conference, file name
 * and error text that come back. Parse turns the words into the argc and argv a main function
 * would get, and a table covers deliveries, the check, help, version and usage errors. Two more
 * tests read the usage text for the names it must hold and for lines of at most 79 characters.
 */
#include "mail/sendmail_command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace passon {
namespace {

// Takes the words by value because argv needs pointers to writable characters, and this copy lives
// until the parser has returned.
SendmailCommandLine Parse(std::vector<std::string> words) {
  // The program name becomes argv[0]. It must go in before pointers are taken, since inserting
  // moves the strings and would leave earlier pointers dangling.
  words.insert(words.begin(), "passon-sendmail");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  // argv ends with a null pointer as it does in main; argc is taken from words and so does not
  // count it.
  argv.push_back(nullptr);
  return ParseSendmailCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(SendmailCommandLineTest, TheImportersTwoArgumentsAndTheUsualOptions) {
  using Action = SendmailCommandLine::Action;
  // conference and file are compared for Deliver and Check; in the other rows they are fillers.
  struct Case {
    std::vector<std::string> words;
    Action action;
    int conference;
    std::string file;
    std::string error;
  };
  // Both ends of the conference range are tried: 0 and 65535 pass, 65536 is refused. "-1" fails as
  // an unknown option, not as a number. After --check the first word is the file, so in "--check
  // 12 PASSON.MSG" it is PASSON.MSG that is one too many.
  const Case cases[] = {
      {{"12", "PASSON.MSG"}, Action::Deliver, 12, "PASSON.MSG", ""},
      {{"0", "C:\\WC\\PASSON.MSG"}, Action::Deliver, 0, "C:\\WC\\PASSON.MSG", ""},
      {{"65535", "/srv/bbs/PASSON.MSG"}, Action::Deliver, 65535, "/srv/bbs/PASSON.MSG", ""},
      {{"--", "12", "-odd name"}, Action::Deliver, 12, "-odd name", ""},
      {{"--check"}, Action::Check, 0, "", ""},
      {{"--check", "/srv/bbs/PASSON.MSG"}, Action::Check, 0, "/srv/bbs/PASSON.MSG", ""},
      {{"--check", "--", "-odd name"}, Action::Check, 0, "-odd name", ""},
      {{"--check", "12", "PASSON.MSG"}, Action::UsageError, 0, "",
       "passon-sendmail: unexpected argument PASSON.MSG\n"},
      {{"--check", ""}, Action::UsageError, 0, "",
       "passon-sendmail: the export file's name is empty\n"},
      {{"--check", "--help"}, Action::Help, 0, "", ""},
      {{"--help"}, Action::Help, 0, "", ""},
      {{"-h"}, Action::Help, 0, "", ""},
      {{"--version"}, Action::Version, 0, "", ""},
      {{"-V"}, Action::Version, 0, "", ""},
      {{"-v"}, Action::Version, 0, "", ""},
      {{}, Action::UsageError, 0, "",
       "passon-sendmail: the output conference and the export file are needed\n"},
      {{"12"}, Action::UsageError, 0, "",
       "passon-sendmail: the output conference and the export file are needed\n"},
      {{"12", "A", "B"}, Action::UsageError, 0, "", "passon-sendmail: unexpected argument B\n"},
      {{"x12", "A"}, Action::UsageError, 0, "", "passon-sendmail: not a conference number: x12\n"},
      {{"65536", "A"}, Action::UsageError, 0, "",
       "passon-sendmail: not a conference number: 65536\n"},
      {{"-1", "A"}, Action::UsageError, 0, "", "passon-sendmail: unknown option -1\n"},
      {{"", "A"}, Action::UsageError, 0, "", "passon-sendmail: not a conference number: \n"},
      {{"12", ""}, Action::UsageError, 0, "", "passon-sendmail: the export file's name is empty\n"},
      {{"--to", "12", "A"}, Action::UsageError, 0, "", "passon-sendmail: unknown option --to\n"},
      {{"-x", "12", "A"}, Action::UsageError, 0, "", "passon-sendmail: unknown option -x\n"},
      // An option after the arguments is an argument, so a file name may
      // begin with '-'; and it is one argument too many here.
      {{"12", "A", "--help"}, Action::UsageError, 0, "",
       "passon-sendmail: unexpected argument --help\n"},
  };
  for (const Case& c : cases) {
    // The brackets make empty words visible in a failure: "12" followed by an empty name shows as
    // [12][].
    std::string shown;
    for (const std::string& word : c.words) shown += "[" + word + "]";
    SCOPED_TRACE(shown);
    const SendmailCommandLine line = Parse(c.words);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
    if (c.action == Action::Deliver || c.action == Action::Check) {
      EXPECT_EQ(line.conference, c.conference);
      EXPECT_EQ(line.export_file, c.file);
    }
  }
}

// The check is in the synopsis and among the options.
TEST(SendmailCommandLineTest, TheUsageNamesTheCheck) {
  const std::string usage = SendmailUsageText();
  EXPECT_NE(usage.find("passon-sendmail --check [FILE]\n"), std::string::npos) << usage;
  // The line break and the six blanks tie this to the list of options; the synopsis line above
  // would not match it.
  EXPECT_NE(usage.find("\n      --check  "), std::string::npos) << usage;
  // Walks the text line by line. For "ab\ncd" the lines are 0 to 2 and 3 to 5; the last has no
  // line break, so min() puts its end at the size, and the next start of 6 ends the loop.
  for (size_t at = 0, end; at < usage.size(); at = end + 1) {
    end = std::min(usage.find('\n', at), usage.size());
    EXPECT_LE(end - at, 79u) << usage.substr(at, end - at);
  }
}

// The journal and the hold folder are named where the help says what a
// delivery writes, in lines that fit a terminal.
TEST(SendmailCommandLineTest, TheUsageNamesEveryFileADeliveryWrites) {
  const std::string usage = SendmailUsageText();
  const size_t writes = usage.find("Writes:");
  // Must stop the test when the heading is missing, as substr() throws for a start of npos.
  ASSERT_NE(writes, std::string::npos);
  // Takes the paragraph up to the first blank line, so a file named elsewhere in the help does not
  // count. Without a blank line the length is huge and substr() takes the rest of the text.
  const std::string written = usage.substr(writes, usage.find("\n\n", writes) - writes);
  for (const char* name : {"PASSON.JNL", "PASSON.HLD"}) {
    EXPECT_NE(written.find(name), std::string::npos) << name;
  }
  for (size_t at = 0, end; at < written.size(); at = end + 1) {
    end = std::min(written.find('\n', at), written.size());
    EXPECT_LE(end - at, 79u) << written.substr(at, end - at);
  }
}

}  // namespace
}  // namespace passon
