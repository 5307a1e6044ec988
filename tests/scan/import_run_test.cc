/*
 * Covers the last stage of forwarding: reading the time limits, finding UTIIMPRT along PATH,
 * running it on the finished export file and dealing with its output and its outcome. Most tests
 * make a real copy first, because RunImport works on the file that FinishExport put in place. A
 * fake process runner records each call and plays back a chosen outcome and output, so nothing is
 * really started. Failures leave through the error trap with a context and a detail, while a log
 * that fails during the import comes back as a return value.
 */
#include "scan/import_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "core/run_context.h"
#include "platform/process_runner.h"
#include "scan/export_fixture.h"
#include "scan/forward_export.h"
#include "services/error_numbers.h"
#include "services/run_failure.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExportFixture;
using test::ExpectFailure;
using test::kExportPath;

TEST(ReadTimeLimitsTest, EachLimitFromItsVariableOrItsDefault) {
  struct Case {
    const char* name;
    const char* timeout;  // PASSON_IMPORT_TIMEOUT; nullptr: not set
    const char* stale;    // PASSON_STALE_SECONDS; nullptr: not set
    int64_t import_seconds;
    int64_t stale_seconds;
    const char* context;  // the error trap's context, or "" when the limits hold
  };
  // Without settings the import limit is 3600 and the stale time is always the import limit plus
  // 600, so 3600 gives 4200 and 90 gives 690. A stale time of its own replaces that sum and may
  // even be below the import limit. A variable that is set but empty is an error, not the same as
  // unset, and a leading blank is refused too.
  const Case cases[] = {
      {"neither set", nullptr, nullptr, 3600, 4200, ""},
      {"the stale time follows the import limit", "90", nullptr, 90, 690, ""},
      {"both set", "90", "30", 90, 30, ""},
      {"only the stale time", nullptr, "7200", 3600, 7200, ""},
      {"an import limit of 0", "0", nullptr, 0, 0,
       "PASSON_IMPORT_TIMEOUT=0 is not a positive whole number of seconds"},
      {"an empty import limit", "", nullptr, 0, 0,
       "PASSON_IMPORT_TIMEOUT= is not a positive whole number of seconds"},
      {"a negative stale time", "90", "-5", 0, 0,
       "PASSON_STALE_SECONDS=-5 is not a positive whole number of seconds"},
      {"a stale time with a blank", nullptr, " 60", 0, 0,
       "PASSON_STALE_SECONDS= 60 is not a positive whole number of seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportFixture f;
    if (c.timeout != nullptr) f.tp.environment.vars["PASSON_IMPORT_TIMEOUT"] = c.timeout;
    if (c.stale != nullptr) f.tp.environment.vars["PASSON_STALE_SECONDS"] = c.stale;
    if (*c.context != '\0') {
      ExpectFailure([&] { ReadTimeLimits(f.ctx); }, FailureEntry::ErrorTrap, 0);
      EXPECT_EQ(f.ctx.error_context, c.context);
      // The limits are not looked at after a failure, so the zeros in those rows are placeholders.
      continue;
    }
    ReadTimeLimits(f.ctx);
    EXPECT_EQ(f.ctx.import_timeout_seconds, c.import_seconds);
    EXPECT_EQ(f.ctx.stale_seconds, c.stale_seconds);
  }
}

TEST(RunImportTest, TheImporterIsToldTheFileThatWasReallyWritten) {
  struct Case {
    const char* label;
    const char* data_path;  // as the configuration leaves it
    const char* directory;  // on disk, below the temporary directory
    const char* existing;   // an export file there already, or ""
    std::string argument;   // {} stands for the temporary directory
    std::string host_name;
  };
  // A relative or absolute host path is given to the importer as it is really spelled on disk, so
  // DATA/ becomes data/ and an existing passon.msg keeps its small letters. A DOS path is passed
  // on as a DOS name, and only the environment variable then tells where the file lies on the
  // host.
  const Case cases[] = {
      {"relative host path in another case", "DATA/", "data", "", "data/PASSON.MSG",
       "data/PASSON.MSG"},
      {"an existing file in small letters", "DATA/", "data", "passon.msg", "data/passon.msg",
       "data/passon.msg"},
      {"absolute host path", "{}/Data/", "Data", "", "{}/Data/PASSON.MSG", "{}/Data/PASSON.MSG"},
      {"a drive letter stays a DOS name", "C:\\", "c", "", "C:\\PASSON.MSG", "{}/c/PASSON.MSG"},
      {"a DOS root path stays a DOS name", "\\{}\\c\\", "c", "", "\\{}\\c\\PASSON.MSG",
       "{}/c/PASSON.MSG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExportFixture f;
    // Puts the temporary directory in for every {}. The search restarts from the front each time,
    // so it would not end if the directory's own name held {}.
    auto here = [&](std::string text) {
      for (size_t at; (at = text.find("{}")) != std::string::npos;) {
        text.replace(at, 2, f.tp.dir.path());
      }
      return text;
    };
    f.tp.dir.MakeDir(c.directory);
    if (*c.existing) f.tp.dir.Write(std::string(c.directory) + "/" + c.existing, "old");
    f.tp.environment.vars["PASSON_DRIVE_C"] = f.tp.dir.Path("c");
    // Must be set before Forward, which opens the export file below this path.
    f.ctx.config.data_path = here(c.data_path);
    f.InstallImporter("bin");
    f.OpenMessageFile("x");
    f.Forward(1);
    f.FinishAndImport();
    ASSERT_EQ(f.tp.processes.calls.size(), 1u);
    const auto& call = f.tp.processes.calls[0];
    EXPECT_EQ(call.arguments.at(1), here(c.argument));
    EXPECT_EQ(call.environment.at(0).second, here(c.host_name));
    const std::string host = here(c.host_name);
    // A relative host name counts from the temporary directory. Read wants a name below that
    // directory, so the prefix and its slash are cut off again: {}/c/PASSON.MSG becomes
    // c/PASSON.MSG.
    const std::string on_disk = host.front() == '/' ? host : f.tp.dir.Path(host);
    // The closing 0x1A proves that the new export is at that name, since the earlier file held
    // only "old".
    EXPECT_EQ(f.tp.dir.Read(on_disk.substr(f.tp.dir.path().size() + 1)).back(), '\x1A');
  }
}

TEST(RunImportTest, FindsTheImporterAlongPath) {
  struct Case {
    const char* name;
    std::string path;                   // {} stands for the temporary directory
    std::vector<std::string> programs;  // files named UTIIMPRT
    std::vector<std::string> folders;   // directories named UTIIMPRT
    std::string expected;               // below the temporary directory
  };
  // PATH is searched from left to right and an empty element, as between two colons, means the
  // working directory. Relative elements work as well, but the program is still expected under its
  // full path. A directory named UTIIMPRT is passed over and the search goes on.
  const Case cases[] = {
      {"first hit wins", "{}/a:{}/b", {"a/UTIIMPRT", "b/UTIIMPRT"}, {}, "a/UTIIMPRT"},
      {"later element", "{}/a:{}/b", {"b/UTIIMPRT"}, {}, "b/UTIIMPRT"},
      {"trailing separator", "{}/b/", {"b/UTIIMPRT"}, {}, "b/UTIIMPRT"},
      {"empty element is the working directory", "{}/a::{}/b", {"UTIIMPRT", "b/UTIIMPRT"}, {},
       "UTIIMPRT"},
      {"relative element is below the working directory", "a:b", {"b/UTIIMPRT"}, {},
       "b/UTIIMPRT"},
      {"a directory of that name is no program", "{}/a:{}/b", {"b/UTIIMPRT"}, {"a/UTIIMPRT"},
       "b/UTIIMPRT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportFixture f;
    std::string path = c.path;
    for (size_t at; (at = path.find("{}")) != std::string::npos;) {
      path.replace(at, 2, f.tp.dir.path());
    }
    f.tp.environment.vars["PATH"] = path;
    for (const std::string& file : c.programs) f.tp.dir.Write(file, "x");
    for (const std::string& folder : c.folders) f.tp.dir.MakeDir(folder);
    f.OpenMessageFile("x");
    f.Forward(1);
    f.FinishAndImport();
    ASSERT_EQ(f.tp.processes.calls.size(), 1u);
    EXPECT_EQ(f.tp.processes.calls[0].program, f.tp.dir.Path(c.expected));
  }
}

TEST(RunImportTest, AnImporterThatCannotStartFailsOrExitsBadlyIsAFailureOfTheRun) {
  struct Case {
    const char* name;
    bool installed;
    ProcessOutcome outcome;
    FailureEntry entry;
    int error_number;
    const char* detail;
  };
  // An outcome holds the errno of a failed start, whether the program exited, its exit status and
  // the signal that killed it. A failed start gives an error number: 53 if nothing was found, 70
  // for EACCES, otherwise the one that belongs to the errno. A program that did start but ended
  // badly gives 0, and the detail says how it ended.
  const Case cases[] = {
      {"not found along PATH", false, {}, FailureEntry::ErrorTrap, 53, ""},
      {"not executable", true, {EACCES, false, 0, 0}, FailureEntry::ErrorTrap, 70, ""},
      {"other failure", true, {ENOEXEC, false, 0, 0}, FailureEntry::ErrorTrap,
       RunTimeErrorFromErrno(ENOEXEC), ""},
      {"exit status 3", true, {0, true, 3, 0}, FailureEntry::ErrorTrap, 0, "exit status 3"},
      {"exit status 255", true, {0, true, 255, 0}, FailureEntry::ErrorTrap, 0,
       "exit status 255"},
      {"killed", true, {0, false, 0, 9}, FailureEntry::ErrorTrap, 0, "killed by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportFixture f;
    f.tp.environment.vars["PATH"] = "/nonexistent/bin";
    if (c.installed) f.InstallImporter("bin");
    f.tp.processes.outcome = c.outcome;
    f.OpenMessageFile("x");
    f.Forward(1);
    // Called apart from the import, so that only RunImport runs inside the expected failure.
    ASSERT_TRUE(FinishExport(f.ctx));
    ExpectFailure([&] { RunImport(f.ctx); }, c.entry, c.error_number);
    EXPECT_EQ(f.ctx.error_context, "Error running UTIIMPRT");
    EXPECT_EQ(f.ctx.error_detail, c.detail);
    // An importer that is not found is never handed to the process runner; one that is found is
    // tried exactly once, even if it cannot start.
    EXPECT_EQ(f.tp.processes.calls.size(), c.installed ? 1u : 0u);
    // The copies are complete on disk for a later import by hand.
    const std::string written = f.tp.dir.Read(kExportPath);
    EXPECT_EQ(written.substr(written.size() - 4), "\xFF\r\n\x1A");
  }
}

TEST(RunImportTest, TheImportersOutputGoesToTheRunLogAsItsOwnLines) {
  ExportFixture f;
  f.InstallImporter("bin");
  f.OpenRunLog();
  // The second line holds the terminal sequence that sets a window title. Its escape and bell
  // characters each become a blank in the log, which explains the two blanks before ] and before
  // done; the rest stays as plain text.
  f.tp.processes.output = {"posting 1 copy", "\x1b]0;owned\x07 done"};
  f.OpenMessageFile("x");
  f.Forward(1);
  f.FinishAndImport();
  EXPECT_EQ(f.tp.dir.Read("RUN.LOG"), "UTIIMPRT: posting 1 copy\r\nUTIIMPRT:  ]0;owned  done\r\n");
}

TEST(RunImportTest, InATerminalWithoutALogTheImportersWordsFollowTheFinalScreen) {
  struct Case {
    const char* label;
    bool interactive;
    bool log;
    size_t below;  // lines kept for below the screen
  };
  const Case cases[] = {
      {"terminal, no log", true, false, 101},
      {"terminal and log: the log has them", true, true, 0},
      {"batch: standard error has them", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExportFixture f;
    f.tp.terminal.interactive = c.interactive;
    f.InstallImporter("bin");
    if (c.log) f.OpenRunLog();
    for (int n = 0; n < 150; ++n) f.tp.processes.output.push_back("line " + std::to_string(n));
    // This sequence would clear a terminal, so its escape character must have become a blank by
    // the time the line is shown.
    f.tp.processes.output[0] = "\x1b[2Jsaid";
    f.OpenMessageFile("x");
    f.Forward(1);
    f.FinishAndImport();
    ASSERT_EQ(f.tp.terminal.after_screen.size(), c.below);
    if (c.below > 0) {
      EXPECT_EQ(f.tp.terminal.after_screen.front(), "UTIIMPRT:  [2Jsaid");
      EXPECT_EQ(f.tp.terminal.after_screen[99], "UTIIMPRT: line 99");
      EXPECT_EQ(f.tp.terminal.after_screen.back(), "UTIIMPRT: ... (more lines not shown)");
    }
  }
}

TEST(RunImportTest, ALogThatFailsWhileTheImporterRunsIsReportedAfterIt) {
  ExportFixture f;
  f.InstallImporter("bin");
  f.OpenRunLog();
  f.tp.processes.output = {"one", "two"};
  f.OpenMessageFile("x");
  f.Forward(1);
  ASSERT_TRUE(FinishExport(f.ctx));
  // Armed after FinishExport, whose own writes to the export file would otherwise meet the failure
  // first.
  f.tp.files.FailNext(test::FaultyFileSystem::Op::Write, ENOSPC);
  // The log error is returned, not raised, so the importer is left to finish and has run once.
  EXPECT_EQ(RunImport(f.ctx), 61);
  EXPECT_EQ(f.tp.processes.calls.size(), 1u);
}

TEST(RunImportTest, UnsetPathFindsNoImporter) {
  ExportFixture f;
  // The program lies in the working directory, which an empty element of PATH would find. An unset
  // PATH is not treated as such an element, so the search fails with 53.
  f.tp.dir.Write("UTIIMPRT", "x");
  f.OpenMessageFile("x");
  f.Forward(1);
  ASSERT_TRUE(FinishExport(f.ctx));
  ExpectFailure([&] { RunImport(f.ctx); }, FailureEntry::ErrorTrap, 53);
  EXPECT_TRUE(f.tp.processes.calls.empty());
}

TEST(RunImportTest, TheConferenceArgumentIsTheNumberWithoutItsBlank) {
  struct Case {
    int16_t conference;
    const char* first_argument;
  };
  // Zero is passed as a plain 0, and no number may have a blank in front, as the importer would
  // receive that blank as part of its argument.
  const Case cases[] = {{0, "0"}, {12, "12"}, {32760, "32760"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conference);
    ExportFixture f;
    f.ctx.config.output_conference = c.conference;
    f.ctx.config.data_path = "MAIL\\";
    f.InstallImporter("bin");
    f.OpenMessageFile("x");
    f.Forward(1);
    f.FinishAndImport();
    ASSERT_EQ(f.tp.processes.calls.size(), 1u);
    EXPECT_EQ(f.tp.processes.calls[0].arguments[0], c.first_argument);
  }
}

TEST(RunImportTest, FileNameWithShellCharactersIsOneArgument) {
  ExportFixture f;
  // A shell would split this name at its blanks and start a second command at the semicolon. The
  // arguments go to the process runner as a list, so the whole path arrives as one entry, with
  // only the backslash turned into a slash.
  f.tp.dir.MakeDir("a b;rm -rf x");
  f.ctx.config.data_path = "a b;rm -rf x\\";
  f.InstallImporter("bin");
  f.OpenMessageFile("x");
  f.Forward(1);
  f.FinishAndImport();
  ASSERT_EQ(f.tp.processes.calls.size(), 1u);
  EXPECT_EQ(f.tp.processes.calls[0].arguments,
            (std::vector<std::string>{"12", "a b;rm -rf x/PASSON.MSG"}));
  EXPECT_TRUE(f.tp.dir.Exists("a b;rm -rf x/PASSON.MSG"));
}

}  // namespace
}  // namespace passon
