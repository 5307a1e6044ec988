#include "scan/forward_export.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "scan/conference_scan.h"
#include "scan/message_header.h"
#include "screen/status_screen.h"
#include "services/host_names.h"
#include "services/run_failure.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExpectFailure;
using test::TestPlatform;

constexpr char kExportPath[] = "MAIL/PASSON.MSG";
constexpr char kNewExportPath[] = "MAIL/PASSON.NEW";

// Lines 1 to 13 of the copy that SetMessage describes, made at the fake
// clock's 15 March 1994, 21:05:09.
constexpr char kCopyHead[] =
    "abc\r\n"
    "JOHN DOE\r\n"
    "Hello\r\n"
    "1\r\n"
    "0\r\n"
    "01/02/93\r\n"
    "12:34:56\r\n"
    "PRIVATE\r\n"
    "N\r\n"
    "N\r\n"
    "TEXT:\r\n"
    "[Message forwarded by PASSON on 03-15-94 at 21:05:09]\r\n"
    "-----------------------------------------------------\r\n";

// A run with DATAPATH=MAIL\ below the working directory, output conference
// 12, and a message file MSG7.DAT open on the message file handle.
struct ExportFixture {
  TestPlatform tp;
  RunContext& ctx = tp.context();

  ExportFixture() {
    tp.dir.MakeDir("MAIL");
    ctx.config.data_path = "MAIL\\";
    ctx.config.output_conference = 12;
    ctx.export_file_name = "PASSON.MSG";
    ctx.text_block_size = 1024;
    ctx.message.recipient = "abc";
    ctx.message.sender = "JOHN DOE";
    ctx.message.subject = "Hello";
    ctx.message.date_text = "01/02/93";
    ctx.message.time_text = "12:34:56";
  }

  // The file holds a 348-byte header of 'H', the text, then the next
  // header, so a copy that reads too far shows.
  void OpenMessageFile(const std::string& text) {
    tp.dir.Write("MSG7.DAT", std::string(348, 'H') + text + std::string(348, 'N'));
    OpenExisting("MSG7.DAT");
  }
  void OpenExisting(const std::string& name) {
    ctx.file_services.OpenOrCloseFile(2, name, 2, 0, ctx.message_file_handle, ctx.ecode);
    ASSERT_EQ(ctx.ecode, 0);
  }

  // One whole copy as the scan writes it, of the text after the header.
  void Forward(int32_t text_length) {
    ASSERT_TRUE(ReadMessageText(ctx, 348, text_length, ctx.message_text));
    OpenExportFile(ctx);
    WriteExportHeader(ctx);
    CopyMessageText(ctx, ctx.message_text);
    WriteExportEnd(ctx);
  }
  // The end of the scan for the export: the file put in place, the import.
  void FinishAndImport() {
    ASSERT_TRUE(FinishExport(ctx));
    EXPECT_EQ(RunImport(ctx), 0);
  }

  // What the export file holds so far, under the name it is written as.
  std::string Written() {
    ctx.text_files.Flush(ctx.export_file);
    return tp.dir.Read(kNewExportPath);
  }

  // The run log RUN.LOG in the working directory, open as a run has it.
  void OpenRunLog() {
    ctx.config.log_enabled = true;
    ctx.config.log_file_name = "RUN.LOG";
    ctx.run_log = ctx.text_files.Append("RUN.LOG");
  }

  void InstallImporter(const std::string& dir) {
    tp.dir.Write(dir + "/UTIIMPRT", "#!/bin/sh\n");
    tp.environment.vars["PATH"] = "/nonexistent/bin:" + tp.dir.Path(dir);
  }
};

std::string Pattern(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

TEST(CopyMessageTextTest, WritesTheTextInPiecesOfOneBlock) {
  struct Case {
    size_t length;
    std::vector<size_t> pieces;
  };
  const Case cases[] = {
      {0, {0}}, {1, {1}}, {10, {10}}, {1024, {1024}}, {1025, {1024, 1}}, {2048, {1024, 1024}},
      {2050, {1024, 1024, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ExportFixture f;
    const std::string text = Pattern(c.length);
    f.OpenMessageFile(text);
    f.Forward(static_cast<int32_t>(c.length));

    std::string expected = kCopyHead;
    size_t at = 0;
    for (size_t piece : c.pieces) {
      expected += text.substr(at, piece) + "\r\n";
      at += piece;
    }
    expected += "\xFF\r\n";
    EXPECT_EQ(f.Written(), expected);
    EXPECT_EQ(f.ctx.totals.forwarded, 1);
  }
}

TEST(ReadMessageTextTest, ATextTheFileDoesNotHoldWholeYetIsNotThere) {
  struct Case {
    size_t in_file;
    int32_t length;
    bool whole;
  };
  const Case cases[] = {
      {10, 20, false}, {1030, 2000, false}, {1024, 1500, false}, {1024, 1025, false},
      {1024, 1024, true}, {2050, 2050, true}, {5, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in_file << " of " << c.length);
    ExportFixture f;
    f.tp.dir.Write("MSG7.DAT", std::string(348, 'H') + Pattern(c.in_file));
    f.OpenExisting("MSG7.DAT");
    EXPECT_EQ(ReadMessageText(f.ctx, 348, c.length, f.ctx.message_text), c.whole);
    if (c.whole) {
      EXPECT_EQ(std::string(f.ctx.message_text.begin(), f.ctx.message_text.end()),
                Pattern(static_cast<size_t>(c.length)));
    }
  }
}

TEST(IsForwardedCopyTest, OnlyATextThatBeginsWithTheForwardingLine) {
  struct Case {
    std::string text;
    bool copy;
  };
  const Case cases[] = {
      {"[Message forwarded by PASSON on 03-15-94 at 21:05:09]\r\n---", true},
      {"[Message forwarded by PASSON on ", true},
      {"[Message forwarded by PASSON on", false},
      {" [Message forwarded by PASSON on 03-15-94", false},
      {"Re: [Message forwarded by PASSON on 03-15-94", false},
      {"[message forwarded by passon on 03-15-94", false},
      // Ordinary texts of the lead's full length that differ from it in one
      // place are mail like any other.
      {"[Message forwarded by PAT on Monday]", false},
      {"{Message forwarded by PASSON on 03-15-94 at 21:05:09]", false},
      {"[Message forwarded bx PASSON on 03-15-94 at 21:05:09]", false},
      {"[Message forwarded by PASSON an 03-15-94 at 21:05:09]", false},
      {"[Message forwarded by PASSON on_03-15-94 at 21:05:09]", false},
      {"[Message forwarded by PASSON oN ", false},
      {"[Message forwarded by PASSON on\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<uint8_t> text(c.text.begin(), c.text.end());
    EXPECT_EQ(IsForwardedCopy(text), c.copy);
  }
}

TEST(CopyMessageTextTest, TextCannotEndTheCopyOrTheFile) {
  ExportFixture f;
  const char raw[] = "line 1\r\n\xFF\r\nline \x1A" "3\r\n\x00\x0D end";
  const std::string text(raw, sizeof raw - 1);
  f.OpenMessageFile(text);
  f.Forward(static_cast<int32_t>(text.size()));
  EXPECT_EQ(f.Written(), std::string(kCopyHead) + "line 1\r\n \r\nline  3\r\n" +
                             std::string("\x00", 1) + "\r end\r\n\xFF\r\n");
}

TEST(ReadMessageTextTest, ReadFailureEndsTheRunOnTheECodeScreen) {
  ExportFixture f;
  f.OpenMessageFile(Pattern(100));
  f.tp.files.FailNext(test::FaultyFileSystem::Op::Read, EIO);
  ExpectFailure([&] { ReadMessageText(f.ctx, 348, 100, f.ctx.message_text); },
                FailureEntry::ECodeScreen, 0);
  EXPECT_GT(f.ctx.ecode, 0);
  EXPECT_EQ(f.ctx.totals.forwarded, 0);
}

TEST(WriteExportHeaderTest, BoardTextsStayOnTheirLines) {
  ExportFixture f;
  f.ctx.message.recipient = "abc";
  f.ctx.message.sender = std::string("EVIL\r\n\xFF\r\nME\0", 12);
  f.ctx.message.subject = "Hi\x1A" "there\n";
  f.ctx.message.date_text = "00/00/00";
  f.ctx.message.time_text = "00:00:00";
  OpenExportFile(f.ctx);
  WriteExportHeader(f.ctx);
  const std::string expected = "abc\r\nEVIL     ME \r\nHi there \r\n1\r\n0\r\n00/00/00\r\n";
  EXPECT_EQ(f.Written().substr(0, expected.size()), expected);
  EXPECT_EQ(f.ctx.message.subject, "Hi\x1A" "there\n");
}

TEST(OpenExportFileTest, WritesANewFileOnceAndKeepsItOpenAcrossCopies) {
  ExportFixture f;
  f.tp.dir.Write(kExportPath, "last run's copies");
  f.tp.dir.Write(kNewExportPath, "a run that did not finish");
  f.OpenMessageFile("0123456789");
  f.Forward(10);
  f.ctx.message.recipient = "second";
  f.Forward(4);
  const std::string written = f.Written();
  const std::string first = std::string(kCopyHead) + "0123456789\r\n\xFF\r\n";
  EXPECT_EQ(written.substr(0, first.size()), first);
  EXPECT_EQ(written.substr(first.size(), 8), "second\r\n");
  EXPECT_EQ(written.substr(written.size() - 9), "0123\r\n\xFF\r\n");
  EXPECT_EQ(f.ctx.totals.forwarded, 2);
  // The file an importer may still be reading is not touched until the
  // new one is whole.
  EXPECT_EQ(f.tp.dir.Read(kExportPath), "last run's copies");
}

TEST(OpenExportFileTest, NeverWritesThroughASymlinkPlantedInTheDataPath) {
  for (const char* planted : {kNewExportPath, kExportPath}) {
    SCOPED_TRACE(planted);
    ExportFixture f;
    f.tp.dir.Write("victim", "keep me");
    ASSERT_EQ(::symlink(f.tp.dir.Path("victim").c_str(), f.tp.dir.Path(planted).c_str()), 0);
    f.OpenMessageFile("x");
    f.Forward(1);
    if (std::string(planted) == kNewExportPath) {
      // A leftover link is removed like any leftover, and the file made anew.
      ASSERT_TRUE(FinishExport(f.ctx));
    } else {
      // A symlink in the place of PASSON.MSG is refused, never replaced.
      ExpectFailure([&] { FinishExport(f.ctx); }, FailureEntry::ErrorTrap, 70);
      EXPECT_EQ(f.ctx.error_context, "Error writing MAIL\\PASSON.MSG");
    }
    EXPECT_EQ(f.tp.dir.Read("victim"), "keep me");
  }
}

TEST(FinishExportTest, EndsTheFileAndPutsItInPlaceThenRunsTheImporterOnce) {
  ExportFixture f;
  f.InstallImporter("bin");
  f.OpenMessageFile("0123456789");
  f.Forward(10);
  f.ctx.totals.forwarded = 3;
  const std::string inserting = "Inserting 3 messages to Conf # 12";
  std::string on_disk_at_import;
  std::string screen_at_import;
  int colour_at_import = -1;
  f.tp.processes.on_run = [&](const test::FakeProcessRunner::Call&) {
    on_disk_at_import = f.tp.dir.Read(kExportPath);
    screen_at_import = f.tp.Text(13, 24, 24 + static_cast<int>(inserting.size()) - 1);
    colour_at_import = f.ctx.screen.At(13, 24).fg;
  };
  f.FinishAndImport();

  ASSERT_EQ(f.tp.processes.calls.size(), 1u);
  const auto& call = f.tp.processes.calls[0];
  EXPECT_EQ(call.program, f.tp.dir.Path("bin") + "/UTIIMPRT");
  EXPECT_EQ(call.arguments, (std::vector<std::string>{"12", "MAIL/PASSON.MSG"}));
  EXPECT_EQ(call.environment, (std::vector<std::pair<std::string, std::string>>{
                                  {"PASSON_EXPORT_FILE", "MAIL/PASSON.MSG"}}));
  EXPECT_EQ(on_disk_at_import, std::string(kCopyHead) + "0123456789\r\n\xFF\r\n\x1A");
  EXPECT_FALSE(f.tp.dir.Exists(kNewExportPath));
  EXPECT_EQ(screen_at_import, inserting);
  EXPECT_EQ(colour_at_import, MapColour(15, 0, f.ctx.video_flags).foreground);
  EXPECT_EQ(f.tp.Text(13, 24, 24 + static_cast<int>(inserting.size()) - 1), inserting);
  EXPECT_EQ(f.ctx.screen.At(13, 24).fg, MapColour(11, 0, f.ctx.video_flags).foreground);
  EXPECT_EQ(f.ctx.export_file, TextFiles::kNone);
  EXPECT_EQ(f.tp.dir.Read(kExportPath), on_disk_at_import);
}

TEST(FinishExportTest, TheImporterIsToldTheFileThatWasReallyWritten) {
  struct Case {
    const char* label;
    const char* data_path;  // as the configuration leaves it
    const char* directory;  // on disk, below the temporary directory
    const char* existing;   // an export file there already, or ""
    std::string argument;   // {} stands for the temporary directory
    std::string host_name;
  };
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
    auto here = [&](std::string text) {
      for (size_t at; (at = text.find("{}")) != std::string::npos;) {
        text.replace(at, 2, f.tp.dir.path());
      }
      return text;
    };
    f.tp.dir.MakeDir(c.directory);
    if (*c.existing) f.tp.dir.Write(std::string(c.directory) + "/" + c.existing, "old");
    f.tp.environment.vars["PASSON_DRIVE_C"] = f.tp.dir.Path("c");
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
    const std::string on_disk = host.front() == '/' ? host : f.tp.dir.Path(host);
    EXPECT_EQ(f.tp.dir.Read(on_disk.substr(f.tp.dir.path().size() + 1)).back(), '\x1A');
  }
}

TEST(FinishExportTest, FileThatCannotBePutOnDiskIsNotImported) {
  ExportFixture f;
  f.InstallImporter("bin");
  f.OpenMessageFile("x");
  f.Forward(1);
  f.tp.files.FailNext(test::FaultyFileSystem::Op::Sync, EIO);
  ExpectFailure([&] { FinishExport(f.ctx); }, FailureEntry::ErrorTrap, RunTimeErrorFromErrno(EIO));
  EXPECT_EQ(f.ctx.error_context, "Error writing MAIL\\PASSON.MSG");
  EXPECT_FALSE(f.tp.dir.Exists(kExportPath));
  EXPECT_TRUE(f.tp.processes.calls.empty());
}

TEST(FinishExportTest, WithoutACopyNothingIsWrittenOrRun) {
  ExportFixture f;
  f.InstallImporter("bin");
  const std::string row_before = f.tp.Row(13);
  EXPECT_FALSE(FinishExport(f.ctx));
  EXPECT_TRUE(f.tp.processes.calls.empty());
  EXPECT_FALSE(f.tp.dir.Exists(kExportPath));
  EXPECT_TRUE(f.tp.files.created.empty());
  EXPECT_EQ(f.tp.Row(13), row_before);
}

TEST(RunImportTest, FindsTheImporterAlongPath) {
  struct Case {
    const char* name;
    std::string path;                   // {} stands for the temporary directory
    std::vector<std::string> programs;  // files named UTIIMPRT
    std::vector<std::string> folders;   // directories named UTIIMPRT
    std::string expected;               // below the temporary directory
  };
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
    ASSERT_TRUE(FinishExport(f.ctx));
    ExpectFailure([&] { RunImport(f.ctx); }, c.entry, c.error_number);
    EXPECT_EQ(f.ctx.error_context, "Error running UTIIMPRT");
    EXPECT_EQ(f.ctx.error_detail, c.detail);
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
  f.tp.files.FailNext(test::FaultyFileSystem::Op::Write, ENOSPC);
  EXPECT_EQ(RunImport(f.ctx), 61);
  EXPECT_EQ(f.tp.processes.calls.size(), 1u);
}

TEST(RunImportTest, UnsetPathFindsNoImporter) {
  ExportFixture f;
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
