#include "scan/forward_export.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "failure/run_failure.h"
#include "platform/host_names.h"
#include "run/status_screen.h"
#include "support/fakes.h"

namespace passon {
namespace {

using testing::TestPlatform;

constexpr char kExportPath[] = "MAIL/PASSON.MSG";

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
    ctx.files.OpenOrCloseFile(2, name, 2, 0, ctx.message_file_handle, ctx.ecode);
    ASSERT_EQ(ctx.ecode, 0);
  }

  // One whole copy as the scan writes it.
  void Forward(int32_t text_length, uint16_t* asked = nullptr, uint16_t* delivered = nullptr) {
    uint16_t a = 0;
    uint16_t d = 0;
    OpenExportFile(ctx);
    WriteExportHeader(ctx);
    CopyMessageText(ctx, 348, text_length, a, d);
    WriteExportEnd(ctx);
    if (asked) *asked = a;
    if (delivered) *delivered = d;
  }

  std::string Written() {
    ctx.text_files.Flush(ctx.export_file);
    return tp.dir.Read(kExportPath);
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
    uint16_t asked = 0;
    uint16_t delivered = 0;
    f.Forward(static_cast<int32_t>(c.length), &asked, &delivered);

    std::string expected = kCopyHead;
    size_t at = 0;
    for (size_t piece : c.pieces) {
      expected += text.substr(at, piece) + "\r\n";
      at += piece;
    }
    expected += "\xFF\r\n";
    EXPECT_EQ(f.Written(), expected);
    EXPECT_EQ(asked, c.pieces.back());
    EXPECT_EQ(delivered, c.pieces.back());
    EXPECT_EQ(f.ctx.totals.forwarded, 1);
  }
}

TEST(CopyMessageTextTest, TextEndingEarlyInTheFileIsFilledWithBlanks) {
  struct Case {
    size_t in_file;
    int32_t length;
    std::string last_piece;
    uint16_t asked;
    uint16_t delivered;
  };
  const Case cases[] = {
      {10, 20, Pattern(10) + std::string(10, ' '), 20, 10},
      {1030, 2000, Pattern(1030).substr(1024) + std::string(970, ' '), 976, 6},
      {1024, 1500, std::string(476, ' '), 476, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_file);
    ExportFixture f;
    f.tp.dir.Write("MSG7.DAT", std::string(348, 'H') + Pattern(c.in_file));
    f.OpenExisting("MSG7.DAT");
    uint16_t asked = 0;
    uint16_t delivered = 0;
    f.Forward(c.length, &asked, &delivered);
    const std::string written = f.Written();
    const std::string tail = c.last_piece + "\r\n\xFF\r\n";
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
    EXPECT_EQ(written.size(), std::string(kCopyHead).size() + static_cast<size_t>(c.length) +
                                  2 * ((c.length + 1023) / 1024) + 3);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(delivered, c.delivered);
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

TEST(CopyMessageTextTest, ReadFailureEndsTheRunOnTheECodeScreen) {
  ExportFixture f;
  f.OpenMessageFile(Pattern(100));
  OpenExportFile(f.ctx);
  WriteExportHeader(f.ctx);
  f.tp.files.FailNext(testing::FaultyFileSystem::Op::Read, EIO);
  uint16_t asked = 0;
  uint16_t delivered = 0;
  try {
    CopyMessageText(f.ctx, 348, 100, asked, delivered);
    FAIL() << "no failure";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.entry(), FailureEntry::ECodeScreen);
    EXPECT_GT(f.ctx.ecode, 0);
  }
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

TEST(OpenExportFileTest, ReplacesAnOldFileOnceAndKeepsItOpenAcrossCopies) {
  ExportFixture f;
  f.tp.dir.Write(kExportPath, "last run's copies");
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
}

TEST(FinishExportTest, EndsTheFileThenRunsTheImporterOnce) {
  ExportFixture f;
  f.InstallImporter("bin");
  f.OpenMessageFile("0123456789");
  f.Forward(10);
  f.ctx.totals.forwarded = 3;
  const std::string inserting = "Inserting 3 messages to Conf # 12";
  std::string on_disk_at_import;
  std::string screen_at_import;
  int colour_at_import = -1;
  f.tp.processes.on_run = [&](const testing::FakeProcessRunner::Call&) {
    on_disk_at_import = f.tp.dir.Read(kExportPath);
    screen_at_import = f.tp.Text(13, 24, 24 + static_cast<int>(inserting.size()) - 1);
    colour_at_import = f.ctx.screen.At(13, 24).fg;
  };
  FinishExport(f.ctx);

  ASSERT_EQ(f.tp.processes.calls.size(), 1u);
  EXPECT_EQ(f.tp.processes.calls[0].program, f.tp.dir.Path("bin") + "/UTIIMPRT");
  EXPECT_EQ(f.tp.processes.calls[0].arguments, (std::vector<std::string>{"12", "MAIL\\PASSON.MSG"}));
  EXPECT_EQ(on_disk_at_import, std::string(kCopyHead) + "0123456789\r\n\xFF\r\n\x1A");
  EXPECT_EQ(screen_at_import, inserting);
  EXPECT_EQ(colour_at_import, MapColour(15, 0, f.ctx.video_flags).foreground);
  EXPECT_EQ(f.tp.Text(13, 24, 24 + static_cast<int>(inserting.size()) - 1), inserting);
  EXPECT_EQ(f.ctx.screen.At(13, 24).fg, MapColour(11, 0, f.ctx.video_flags).foreground);
  EXPECT_FALSE(f.ctx.export_open);
  EXPECT_EQ(f.ctx.export_file, TextFiles::kNone);
  EXPECT_EQ(f.tp.dir.Read(kExportPath), on_disk_at_import);
}

TEST(FinishExportTest, FileThatCannotBePutOnDiskIsNotImported) {
  ExportFixture f;
  f.InstallImporter("bin");
  f.OpenMessageFile("x");
  f.Forward(1);
  f.tp.files.FailNext(testing::FaultyFileSystem::Op::Sync, EIO);
  try {
    FinishExport(f.ctx);
    FAIL() << "no failure";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.entry(), FailureEntry::ErrorTrap);
    EXPECT_EQ(failure.error_number(), RunTimeErrorFromErrno(EIO));
  }
  EXPECT_TRUE(f.tp.processes.calls.empty());
}

TEST(FinishExportTest, WithoutACopyNothingIsWrittenOrRun) {
  ExportFixture f;
  f.InstallImporter("bin");
  const std::string row_before = f.tp.Row(13);
  FinishExport(f.ctx);
  EXPECT_TRUE(f.tp.processes.calls.empty());
  EXPECT_FALSE(f.tp.dir.Exists(kExportPath));
  EXPECT_TRUE(f.tp.files.created.empty());
  EXPECT_EQ(f.tp.Row(13), row_before);
}

TEST(FinishExportTest, FindsTheImporterAlongPath) {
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
    FinishExport(f.ctx);
    ASSERT_EQ(f.tp.processes.calls.size(), 1u);
    EXPECT_EQ(f.tp.processes.calls[0].program, f.tp.dir.Path(c.expected));
  }
}

TEST(FinishExportTest, ImporterThatCannotStartIsARunTimeError) {
  struct Case {
    const char* name;
    bool installed;
    int run_errno;
    int error_number;
  };
  const Case cases[] = {
      {"not found along PATH", false, 0, 53},
      {"not executable", true, EACCES, 70},
      {"other failure", true, ENOEXEC, RunTimeErrorFromErrno(ENOEXEC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportFixture f;
    f.tp.environment.vars["PATH"] = "/nonexistent/bin";
    if (c.installed) f.InstallImporter("bin");
    f.tp.processes.outcome.start_error = c.run_errno;
    f.OpenMessageFile("x");
    f.Forward(1);
    try {
      FinishExport(f.ctx);
      FAIL() << "no failure";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.entry(), FailureEntry::ErrorTrap);
      EXPECT_EQ(failure.error_number(), c.error_number);
    }
    EXPECT_EQ(f.ctx.error_context, "Error running UTIIMPRT");
    EXPECT_EQ(f.tp.processes.calls.size(), c.installed ? 1u : 0u);
    // The copies are complete on disk for a later import by hand.
    const std::string written = f.tp.dir.Read(kExportPath);
    EXPECT_EQ(written.substr(written.size() - 4), "\xFF\r\n\x1A");
  }
}

TEST(FinishExportTest, UnsetPathFindsNoImporter) {
  ExportFixture f;
  f.tp.dir.Write("UTIIMPRT", "x");
  f.OpenMessageFile("x");
  f.Forward(1);
  try {
    FinishExport(f.ctx);
    FAIL() << "no failure";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.error_number(), 53);
  }
  EXPECT_TRUE(f.tp.processes.calls.empty());
}

TEST(ImportCommandLineTest, NumberTextAndTheExportFileName) {
  struct Case {
    int16_t conference;
    const char* data_path;
    const char* line;
    const char* first_argument;
  };
  const Case cases[] = {
      {12, "C:\\WC\\", "UTIIMPRT  12 C:\\WC\\PASSON.MSG", "12"},
      {0, "MAIL\\", "UTIIMPRT  0 MAIL\\PASSON.MSG", "0"},
      {32760, "MAIL\\", "UTIIMPRT  32760 MAIL\\PASSON.MSG", "32760"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ExportFixture f;
    f.ctx.config.output_conference = c.conference;
    f.ctx.config.data_path = c.data_path;
    EXPECT_EQ(ImportCommandLine(f.ctx), c.line);
    if (std::string(c.data_path) == "MAIL\\") {
      f.InstallImporter("bin");
      f.OpenMessageFile("x");
      f.Forward(1);
      FinishExport(f.ctx);
      ASSERT_EQ(f.tp.processes.calls.size(), 1u);
      EXPECT_EQ(f.tp.processes.calls[0].arguments[0], c.first_argument);
    }
  }
}

TEST(FinishExportTest, FileNameWithShellCharactersIsOneArgument) {
  ExportFixture f;
  f.tp.dir.MakeDir("a b;rm -rf x");
  f.ctx.config.data_path = "a b;rm -rf x\\";
  f.InstallImporter("bin");
  f.OpenMessageFile("x");
  f.Forward(1);
  FinishExport(f.ctx);
  ASSERT_EQ(f.tp.processes.calls.size(), 1u);
  EXPECT_EQ(f.tp.processes.calls[0].arguments,
            (std::vector<std::string>{"12", "a b;rm -rf x\\PASSON.MSG"}));
  EXPECT_TRUE(f.tp.dir.Exists("a b;rm -rf x/PASSON.MSG"));
}

}  // namespace
}  // namespace passon
