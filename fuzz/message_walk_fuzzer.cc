// Any bytes as the message file of a one-conference board, walked by
// ScanConferences as a run does: every header through InspectMessage,
// recipient matching and the export writer, with the run log on. The first
// input byte is the conference's stored value in PASSON.MPF (255: no
// PASSON.MPF, an initializing run); the rest is MSG1.DAT.
//
// The walk is done again here from the file layout, and the export file
// must be exactly the copies it calls for: 13 header lines, the text in
// pieces of at most 1024 bytes, the 0xFF line, and one 0x1A at the end,
// each copy addressed to the outside address of the user it was written
// to and to nobody else, never a text the file does not hold whole nor a
// copy of this program's own; the new mark must be the highest message
// number seen (never below the stored value unless the whole file was
// seen), the importer must run once when anything was forwarded, and no
// line of the run log may be broken by a byte of a message header.

#include <cstdint>
#include <string>
#include <string_view>

#include "board_fixture.h"
#include "board/board_setup.h"
#include "config/configuration.h"
#include "fuzz_support.h"
#include "run/main_run.h"
#include "run/memory_setup.h"
#include "scan/conference_scan.h"
#include "scan/message_header.h"
#include "scan/run_log.h"
#include "services/program_version.h"
#include "services/run_failure.h"
#include "services/string_table.h"

namespace {

using passon::fuzzing::Expect;
using passon::fuzzing::Long;
using passon::fuzzing::Text;
using passon::fuzzing::Word;

constexpr size_t kHeader = 348;
constexpr size_t kPiece = 1024;
constexpr char kStamp[] = "[Message forwarded by PASSON on 03-15-94 at 21:05:09]";

struct User {
  const char* name;
  const char* address;
};
constexpr User kUsers[] = {{"JOHN DOE", "john@example.org"},
                           {"MARY ROE", "mary@example.net"},
                           {"J\xD6RG \x1B[2J", "esc@example.com"}};

struct Board {
  std::string root, home, msgs, data, message_file;
  std::string config;
};

const Board& TheBoard() {
  static const Board board = [] {
    Board b;
    b.root = passon::fuzzing::Scratch().path();
    b.home = b.root + "/bbs/";
    b.msgs = b.root + "/msgs/";
    b.data = b.root + "/data/";
    b.message_file = b.msgs + "MSG1.DAT";
    std::string records;
    for (int n = 0; n <= 1; ++n) {
      passon::fixture::Conference c{.name = n == 1 ? "General" : "", .message_path = b.msgs};
      passon::fixture::Bytes r = passon::fixture::EncodeConferenceRecord(c, 729);
      records.append(r.begin(), r.end());
    }
    passon::fuzzing::WriteFile(b.home + "CONFDESC.DAT", records);
    passon::fuzzing::WriteFile(b.root + "/bin/UTIIMPRT", "#!/bin/sh\n");
    std::filesystem::create_directories(b.data);
    for (const User& u : kUsers) {
      b.config += std::string("USER=") + u.name + " PASSON=" + u.address + "\r\n";
    }
    b.config += "CHECKCONF=1\r\nEMAILCONF=12\r\nDATAPATH=" + b.data + "\r\nLOGFILE=" + b.data +
                "passon.log\r\n";
    return b;
  }();
  return board;
}

// Names and subjects on a line of their own: the bytes that would break it.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\0' || c == '\n' || c == '\r' || c == '\x1A' || c == '\xFF') c = ' ';
  }
  return text;
}

const User* UserNamed(const std::string& name) {
  for (const User& u : kUsers) {
    if (name == u.name) return &u;
  }
  return nullptr;
}

struct Expected {
  std::string export_file;
  int32_t highest = 0;
  int32_t inspected = 0;
  int32_t forwarded = 0;
};

Expected Walk(std::string_view file, bool initializing, int32_t stored) {
  Expected e;
  uint64_t position = 0;
  bool to_the_end = false;
  for (;;) {
    if (position + kHeader > file.size()) {
      to_the_end = position == file.size();
      break;
    }
    const std::string_view h = file.substr(position, kHeader);
    const uint32_t length = Word(h, 290);
    const uint64_t text_at = position + kHeader;
    position = text_at + length;
    // A text the file does not hold whole is still being written: its
    // message is not seen yet, and the walk ends with it.
    const bool whole = position <= file.size();
    if (Long(h, 0) != 0x001A1A1B) continue;
    const int32_t number = static_cast<int32_t>(Word(h, 4));
    if (number == 0) continue;
    if (whole) e.highest = std::max(e.highest, number);
    if (initializing || number <= stored || (Word(h, 270) & 0x0200) != 0) continue;
    ++e.inspected;
    const std::string sender = Text(h, 6, 65);
    const std::string recipient = Text(h, 92, 65);
    const User* user = recipient.empty() ? nullptr : UserNamed(recipient);
    if (sender.empty() || user == nullptr) continue;
    if (!whole) break;
    const std::string_view text = file.substr(text_at, length);
    // A copy this program made, posted back: never sent again.
    if (text.starts_with("[Message forwarded by PASSON on ")) continue;

    ++e.forwarded;
    std::string& out = e.export_file;
    for (const std::string& line :
         {std::string(user->address), OneLine(sender), OneLine(Text(h, 178, 65)),
          std::string("1"), std::string("0"),
          passon::FormatMessageDate(static_cast<uint16_t>(Word(h, 258))),
          passon::FormatMessageTime(Long(h, 260)), std::string("PRIVATE"), std::string("N"),
          std::string("N"), std::string("TEXT:"), std::string(kStamp), std::string(53, '-')}) {
      out += line + "\r\n";
    }
    size_t at = 0;
    do {
      std::string piece(text.substr(at, kPiece));
      for (char& c : piece) {
        if (c == '\x1A' || c == '\xFF') c = ' ';
      }
      out += piece + "\r\n";
      at += kPiece;
    } while (at < text.size());
    out += "\xFF\r\n";
  }
  // Only a walk that saw the whole file may lower the stored value.
  if (!to_the_end && !initializing) e.highest = std::max(e.highest, stored);
  if (e.forwarded > 0) e.export_file += "\x1A";
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Board& board = TheBoard();
  const bool initializing = data[0] == 0xFF;
  const int32_t stored = data[0];
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  passon::fuzzing::WriteFile(board.message_file, file);
  const std::string marks = board.data + "PASSON.MPF";
  if (initializing) {
    passon::fuzzing::RemoveFile(marks);
  } else {
    passon::fuzzing::WriteFile(marks, " 1  " + std::to_string(stored) + " \r\n");
  }
  passon::fuzzing::RemoveFile(board.data + "PASSON.MSG");
  passon::fuzzing::RemoveFile(board.data + "passon.log");
  // Each input is a board of its own, rewritten in place: the walk
  // positions of the last input's run are not this board's.
  passon::fuzzing::RemoveFile(board.data + "PASSON.POS");

  passon::fuzzing::FuzzPlatform fp(board.root);
  passon::RunContext& ctx = fp.context();
  fp.environment.vars["PATH"] = board.root + "/bin";
  ctx.version_text = passon::kVersionText;
  ctx.user_capacity = 1000;
  ctx.text_block_size = 1024;
  ctx.export_file_name = "PASSON.MSG";
  ctx.board.home_directory = board.home;
  ctx.board.board_version = 4;
  ctx.board.max_conference = 1;
  ctx.board.max_file_area = 8;
  try {
    passon::MemorySetup(ctx);
    passon::ReadConfigurationText(ctx, board.config);
    passon::LogRunStart(ctx);
    passon::ScanConferences(ctx);
    passon::LogRunTotals(ctx);
    ctx.text_files.CloseAll();
  } catch (const passon::RunFailure& failure) {
    passon::fuzzing::Finding("the walk of a readable message file failed: " + ctx.error_context +
                             " error " + std::to_string(failure.error_number()) + " ECode " +
                             std::to_string(ctx.ecode));
  }

  const Expected expected = Walk(file, initializing, stored);
  Expect(ctx.totals.inspected == expected.inspected, "wrong count of inspected messages");
  Expect(ctx.totals.forwarded == expected.forwarded, "wrong count of forwarded messages");
  if (expected.forwarded > 0) {
    Expect(passon::fuzzing::ReadFile(board.data + "PASSON.MSG") == expected.export_file,
           "the export file is not the copies the message file calls for");
    Expect(fp.processes.calls.size() == 1, "the importer did not run exactly once");
    Expect(fp.processes.calls[0].arguments ==
               std::vector<std::string>{"12", board.data + "PASSON.MSG"},
           "the importer got the wrong arguments");
  } else {
    Expect(!std::filesystem::exists(board.data + "PASSON.MSG"), "an export file without copies");
    Expect(fp.processes.calls.empty(), "the importer ran with nothing to import");
  }
  Expect(passon::fuzzing::ReadFile(marks) == " 1  " + std::to_string(expected.highest) + " \r\n",
         "wrong high-water mark");
  Expect(!std::filesystem::exists(board.data + "PASSON.TMP"), "the new marks were left behind");

  const std::string log = passon::fuzzing::ReadFile(board.data + "passon.log");
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\r') Expect(i + 1 < log.size() && log[i + 1] == '\n', "a bare CR in the log");
    if (log[i] == '\n') Expect(i > 0 && log[i - 1] == '\r', "a bare LF in the log");
  }
  return 0;
}
