#ifndef PASSON_TESTS_SCAN_EXPORT_FIXTURE_H_
#define PASSON_TESTS_SCAN_EXPORT_FIXTURE_H_

#include <string>

#include "config/configuration.h"
#include "scan/conference_scan.h"
#include "scan/forward_export.h"
#include "scan/import_run.h"
#include "scan/message_header.h"
#include "support/fakes.h"

namespace passon::test {

inline constexpr char kExportPath[] = "MAIL/PASSON.MSG";
inline constexpr char kNewExportPath[] = "MAIL/PASSON.NEW";

// Lines 1 to 13 of the copy that SetMessage describes, made at the fake
// clock's 15 March 1994, 21:05:09.
inline constexpr char kCopyHead[] =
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

}  // namespace passon::test

#endif  // PASSON_TESTS_SCAN_EXPORT_FIXTURE_H_
