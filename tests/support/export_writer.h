#ifndef PASSON_TESTS_SUPPORT_EXPORT_WRITER_H_
#define PASSON_TESTS_SUPPORT_EXPORT_WRITER_H_

// Export files as passon's own writer makes them, for the tests and fuzz
// targets of their readers: the copies go through OpenExportFile,
// WriteExportHeader, CopyMessageText, WriteExportEnd and FinishExport on
// the test fakes, as the scan calls them.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "core/run_context.h"
#include "mail/export_reader.h"
#include "scan/forward_export.h"
#include "scan/message_header.h"
#include "services/export_format.h"
#include "support/fakes.h"

namespace passon::test {

inline int TwoDigitValue(std::string_view text, size_t at) {
  if (at + 1 >= text.size()) return 0;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The file passon writes of these copies, in dir (a host directory, which
// is left as it was): each copy's recipient, sender, subject, date_text,
// time_text and text as the message's, and its forwarding stamp
// forwarded_date "MM-DD-YY" and forwarded_time "HH:MM:SS" as the clock's
// moment (the year taken as 20YY). first_line is not used. An empty list
// gives an empty string, as the writer makes no file then.
inline std::string WriteExportWithPasson(const std::string& dir,
                                         const std::vector<ExportCopy>& copies) {
  FakePlatform fp(dir);
  RunContext& ctx = fp.context();
  ctx.config.data_path = dir + "/";
  ctx.export_file_name = "PASSON.MSG";
  ctx.text_block_size = kExportTextPieceSize;
  for (const ExportCopy& copy : copies) {
    ctx.message.recipient = copy.recipient;
    ctx.message.sender = copy.sender;
    ctx.message.subject = copy.subject;
    ctx.message.date_text = copy.date_text;
    ctx.message.time_text = copy.time_text;
    const std::string_view date = copy.forwarded_date;
    const std::string_view time = copy.forwarded_time;
    fp.clock.now = LocalDateTime{2000 + TwoDigitValue(date, 6), TwoDigitValue(date, 0),
                                 TwoDigitValue(date, 3),        TwoDigitValue(time, 0),
                                 TwoDigitValue(time, 3),        TwoDigitValue(time, 6)};
    OpenExportFile(ctx);
    WriteExportHeader(ctx);
    CopyMessageText(ctx, std::span(reinterpret_cast<const uint8_t*>(copy.text.data()),
                                   copy.text.size()));
    WriteExportEnd(ctx);
  }
  if (!FinishExport(ctx)) return "";
  const std::string path = dir + "/PASSON.MSG";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  in.close();
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return bytes.str();
}

}  // namespace passon::test

#endif  // PASSON_TESTS_SUPPORT_EXPORT_WRITER_H_
