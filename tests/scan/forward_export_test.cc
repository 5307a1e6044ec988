/*
 * Takes a message text from the message file into the export file and on to the importer, one
 * stage at a time. ReadMessageText loads the text, OpenExportFile, WriteExportHeader,
 * CopyMessageText and WriteExportEnd add one copy to PASSON.NEW, and FinishExport turns that file
 * into PASSON.MSG. The stages share the run context, which carries the message fields, the open
 * export file and the count of copies. The expected bytes matter because a line holding only 0xFF
 * ends a copy and 0x1A ends the file, so neither may come from a message.
 */
#include "scan/forward_export.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/run_context.h"
#include "platform/cell_screen.h"
#include "scan/conference_scan.h"
#include "scan/export_fixture.h"
#include "scan/message_header.h"
#include "screen/status_screen.h"
#include "services/error_numbers.h"
#include "services/run_failure.h"
#include "services/text_files.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExportFixture;
using test::ExpectFailure;
using test::kCopyHead;
using test::kExportPath;
using test::kNewExportPath;

// The letters repeat every 26 bytes, which does not divide 1024: the second block starts with 'k',
// not 'a', so a block written twice or out of place changes the result.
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
  // The fixture sets the block size to 1024. An empty text still gives one empty line, while an
  // exact multiple such as 2048 gives two pieces and no empty third one.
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
      // Each piece gets its own line end, so a text of 1025 bytes has a CR LF put in after byte
      // 1024 that the message did not have.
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
  // The short files stop inside the first block (10), exactly at its end (1024) and six bytes into
  // the second (1030). A length of 0 counts as whole whatever follows.
  const Case cases[] = {
      {10, 20, false}, {1030, 2000, false}, {1024, 1500, false}, {1024, 1025, false},
      {1024, 1024, true}, {2050, 2050, true}, {5, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in_file << " of " << c.length);
    ExportFixture f;
    // Written directly because OpenMessageFile adds another 348 bytes after the text, which would
    // make up for the missing ones: 10 + 348 bytes would satisfy a length of 20.
    f.tp.dir.Write("MSG7.DAT", std::string(348, 'H') + Pattern(c.in_file));
    f.OpenExisting("MSG7.DAT");
    EXPECT_EQ(ReadMessageText(f.ctx, 348, c.length, f.ctx.message_text), c.whole);
    if (c.whole) {
      EXPECT_EQ(std::string(f.ctx.message_text.begin(), f.ctx.message_text.end()),
                Pattern(static_cast<size_t>(c.length)));
    }
  }
}

// The match is on exact bytes from the very first one and includes the blank after "on", but needs
// no date behind it. The words are those that kCopyHead has straight after its TEXT: line.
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
  // The literal is split after \x1A because a hex escape would otherwise take the 3 as a further
  // digit. The length below comes from sizeof, less the closing null, so that the null inside the
  // text is kept.
  const char raw[] = "line 1\r\n\xFF\r\nline \x1A" "3\r\n\x00\x0D end";
  const std::string text(raw, sizeof raw - 1);
  f.OpenMessageFile(text);
  f.Forward(static_cast<int32_t>(text.size()));
  // Only 0xFF and 0x1A turn into blanks; the null and the lone CR pass through unchanged. The null
  // needs an explicit length, since a plain literal would end at it.
  EXPECT_EQ(f.Written(), std::string(kCopyHead) + "line 1\r\n \r\nline  3\r\n" +
                             std::string("\x00", 1) + "\r end\r\n\xFF\r\n");
}

TEST(ReadMessageTextTest, ReadFailureEndsTheRunOnTheECodeScreen) {
  ExportFixture f;
  f.OpenMessageFile(Pattern(100));
  // Armed once the file is open, so that reading the text is what fails. Unlike a text that is
  // merely short, which returns false, this ends the run, with the cause in ecode.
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
  // Header fields are held to one line each, so here CR, LF and null become blanks too: the five
  // bytes between EVIL and ME give five blanks, and the null one more.
  const std::string expected = "abc\r\nEVIL     ME \r\nHi there \r\n1\r\n0\r\n00/00/00\r\n";
  EXPECT_EQ(f.Written().substr(0, expected.size()), expected);
  // The blanks go into the file only; the message in the context keeps its own bytes.
  EXPECT_EQ(f.ctx.message.subject, "Hi\x1A" "there\n");
}

TEST(OpenExportFileTest, WritesANewFileOnceAndKeepsItOpenAcrossCopies) {
  ExportFixture f;
  f.tp.dir.Write(kExportPath, "last run's copies");
  f.tp.dir.Write(kNewExportPath, "a run that did not finish");
  f.OpenMessageFile("0123456789");
  f.Forward(10);
  f.ctx.message.recipient = "second";
  // Only the first 4 of the 10 bytes are asked for, so the second copy must end in 0123 and its
  // end line, nine bytes in all.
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
  // Differs from the one copy really made, which shows that the number on the screen comes from
  // the totals.
  f.ctx.totals.forwarded = 3;
  const std::string inserting = "Inserting 3 messages to Conf # 12";
  std::string on_disk_at_import;
  std::string screen_at_import;
  int colour_at_import = -1;
  // The file and the screen are captured while the importer is running, because the message is
  // recoloured once it returns: colour 15 during the import, 11 afterwards.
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
  // The final 0x1A is added by FinishExport, once for the whole file and not for each copy.
  EXPECT_EQ(on_disk_at_import, std::string(kCopyHead) + "0123456789\r\n\xFF\r\n\x1A");
  EXPECT_FALSE(f.tp.dir.Exists(kNewExportPath));
  EXPECT_EQ(screen_at_import, inserting);
  EXPECT_EQ(colour_at_import, MapColour(15, 0, f.ctx.video_flags).foreground);
  EXPECT_EQ(f.tp.Text(13, 24, 24 + static_cast<int>(inserting.size()) - 1), inserting);
  EXPECT_EQ(f.ctx.screen.At(13, 24).fg, MapColour(11, 0, f.ctx.video_flags).foreground);
  EXPECT_EQ(f.ctx.export_file, TextFiles::kNone);
  EXPECT_EQ(f.tp.dir.Read(kExportPath), on_disk_at_import);
}

TEST(FinishExportTest, FileThatCannotBePutOnDiskIsNotImported) {
  ExportFixture f;
  f.InstallImporter("bin");
  f.OpenMessageFile("x");
  f.Forward(1);
  // A failed sync must stop the file from getting its final name, so PASSON.MSG does not appear.
  // The error still names PASSON.MSG, not the PASSON.NEW being written.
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
  // The export file is made with the first copy, so a run that forwards nothing creates no file at
  // all, and the false result tells the caller that there is nothing to import.
  EXPECT_TRUE(f.tp.files.created.empty());
  EXPECT_EQ(f.tp.Row(13), row_before);
}

}  // namespace
}  // namespace passon
