/*
 * Checks how the text of PASSON_SENDMAIL becomes a command to run. The first test covers the
 * splitting into words alone; the second goes through ReadSendmailCommand, which takes the setting
 * and PATH from a fake environment and looks for the program in a temporary directory. Both walk a
 * table of cases, so a new rule usually needs only a new row.
 */
#include "mail/sendmail_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"

namespace passon::test {
namespace {

TEST(SendmailSettingsTest, TheSendmailSettingIsSplitAtBlanksAndTabsWithNoShell) {
  struct Case {
    std::string setting;
    std::vector<std::string> words;
  };
  // A run of blanks and tabs counts as one separator and those at either end add nothing: "
  // msmtp\t-a  board\t" gives three words, none of them empty.
  const Case cases[] = {
      {"/usr/sbin/sendmail", {"/usr/sbin/sendmail"}},
      {"msmtp -a board", {"msmtp", "-a", "board"}},
      {"  msmtp\t-a  board\t", {"msmtp", "-a", "board"}},
      {"msmtp\t\t--read-envelope-from", {"msmtp", "--read-envelope-from"}},
      // No shell: quotes, '$' and ';' are letters like any other.
      {"msmtp -a 'my board' $HOME;rm", {"msmtp", "-a", "'my", "board'", "$HOME;rm"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.setting + "]");
    EXPECT_EQ(SplitSendmailSetting(c.setting), c.words);
  }
}

// The program is the first word, found as a delivery finds it; the rest
// are its arguments, in order.
TEST(SendmailSettingsTest, TheFirstWordIsTheProgramAndTheRestItsArguments) {
  TempDir dir;
  // The error text speaks of a program "that can be run", so the file also needs its execute bits,
  // set next.
  dir.Write("bin/msmtp", "#!/bin/sh\n");
  ::chmod(dir.Path("bin/msmtp").c_str(), 0755);
  FaultyFileSystem files;
  FakeEnvironment environment;
  struct Case {
    std::string setting;
    std::string program;  // "" a problem
    std::vector<std::string> arguments;
    std::string problem;
  };
  const Case cases[] = {
      {"msmtp -a board", dir.Path("bin/msmtp"), {"-a", "board"}, ""},
      {dir.Path("bin/msmtp") + "\t-C " + dir.Path("rc"), dir.Path("bin/msmtp"),
       {"-C", dir.Path("rc")}, ""},
      {"msmtp", dir.Path("bin/msmtp"), {}, ""},
      {"", "", {}, "PASSON_SENDMAIL is empty: it must name the sendmail program"},
      {"   ", "", {}, "PASSON_SENDMAIL=\"   \" holds only blanks: it must name the sendmail program"},
      {"nomsmtp -a board", "", {},
       "PASSON_SENDMAIL names no program that can be run: nomsmtp (looked for along PATH)"},
      // A program name with a blank in it cannot be named: the blank splits it.
      {dir.Path("bin/ms mtp"), "", {},
       "PASSON_SENDMAIL names no program that can be run: " + dir.Path("bin/ms")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.setting + "]");
    // PATH holds only the temporary bin directory, so an msmtp installed on the machine cannot
    // change the result.
    environment.vars = {{"PASSON_SENDMAIL", c.setting}, {"PATH", dir.Path("bin")}};
    // Made afresh for each row, so no row can pass on values left by the one before.
    SendmailCommand command;
    const SettingProblem problem = ReadSendmailCommand(environment, files, &command);
    EXPECT_EQ(problem.value_or(""), c.problem);
    // The setting is expected back unchanged even when a problem is reported.
    EXPECT_EQ(command.setting, c.setting);
    // After a problem, program and arguments are left unchecked.
    if (c.program.empty()) continue;
    EXPECT_EQ(command.program, c.program);
    EXPECT_EQ(command.arguments, c.arguments);
  }
}

}  // namespace
}  // namespace passon::test
