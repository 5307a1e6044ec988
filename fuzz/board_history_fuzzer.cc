// A board of two conferences lives through a history that the input
// chooses, one operation after the other, with a whole run of PASSON
// (RunPasson, importer on the fake runner) after each: on data path A,
// which keeps PASSON.POS between its runs, and then on data path B, which
// loses it before every run and so always walks each file from its first
// message. Both configurations read the same board. After every pair of
// runs the two must agree byte for byte: exit status, final screen, the
// export file the importer was given, PASSON.MPF and the run log.
//
// Input: byte 0 bit 0 set starts without PASSON.MPF (an initializing
// first run); then operations, each an opcode byte and its operands:
//   append   1 to 4 messages: conference, number, recipient, flags, text
//            length and a filler byte each; the last may be left cut
//            short at a chosen byte, as a node that is still posting it
//   finish   the rest of a message left cut short
//   cut      the file keeps only its first bytes (a chosen offset)
//   patch    bytes overwritten in the last whole header or past it
//   pack     messages chosen by a bit mask go, the rest are written again
//   replace  a file of other messages
//   remove   the message file goes for a run (the next append brings it back)
//   damage   bytes of A's PASSON.POS overwritten, or all of it replaced
//   foreign  A gets B's PASSON.POS, or the one A had some runs ago
//   dry      the next pair of runs is a dry run
//
// What may change in place: the position cache checks a file's identity,
// its size, the last whole header before the recorded position and the
// stored mark, so a change inside old messages that leaves all of those
// as they were is one it may rightly not see. The board never makes such
// a change, and neither does this target: in place it only appends,
// finishes a message, and overwrites the last whole header or the bytes
// past it (the header the cache checks, or bytes it has not walked).
// Everything else (cut, pack, replace, remove and back) writes a new file
// renamed over the old one, and keeps the old file linked elsewhere until
// the input ends, so the new file can never get the old one's inode.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "core/run_context.h"
#include "fuzz_support.h"
#include "run/main_run.h"

namespace {

namespace fs = std::filesystem;
namespace fx = passon::fixture;
using passon::fuzzing::Expect;
using passon::fuzzing::ReadFile;
using passon::fuzzing::RemoveFile;
using passon::fuzzing::WriteFile;

constexpr size_t kHeader = 348;
constexpr int kMostOperations = 12;
constexpr const char* kRecipients[] = {"JOHN DOE", "MARY ROE", "SOMEONE ELSE", ""};

struct Scratch {
  std::string root, home, msgs, bin, graveyard;
  std::string work[2], data[2];
};

const Scratch& TheScratch() {
  static const Scratch s = [] {
    Scratch s;
    s.root = passon::fuzzing::Scratch().path();
    s.home = s.root + "/bbs/";
    s.msgs = s.root + "/msgs/";
    s.bin = s.root + "/bin";
    s.graveyard = s.root + "/graveyard/";
    fx::Board board(s.home);
    board.SetMaxConference(2);
    board.AddConference(1, "General", s.msgs);
    board.AddConference(2, "Chat", s.msgs);
    board.Write();
    WriteFile(s.bin + "/UTIIMPRT", "");
    for (int side = 0; side < 2; ++side) {
      s.work[side] = s.root + (side == 0 ? "/a" : "/b");
      s.data[side] = s.work[side] + "/data/";
      fs::create_directories(s.data[side]);
      WriteFile(s.work[side] + "/PASSON.CFG",
                "USER=JOHN DOE PASSON=john@example.org\r\nUSER=MARY ROE PASSON=mary@example.net\r\n"
                "CHECKCONF=1,2\r\nEMAILCONF=3\r\nDATAPATH=" + s.data[side] + "\r\nLOGFILE=" +
                    s.data[side] + "PASSON.LOG\r\n");
    }
    return s;
  }();
  return s;
}

std::string MessageFile(int conference) {
  return TheScratch().msgs + "MSG" + std::to_string(conference) + ".DAT";
}

using passon::fuzzing::Input;

fx::Bytes Bytes(const std::string& s) { return fx::Bytes(s.begin(), s.end()); }

// Where the last whole message of a file starts and where it ends, by the
// file layout: a header, then as many text bytes as its length word says.
struct Layout {
  size_t last_header = 0;  // == whole_end when there is none
  size_t whole_end = 0;
};
Layout LayoutOf(std::string_view file) {
  Layout l;
  size_t at = 0;
  while (at + kHeader <= file.size()) {
    const size_t end = at + kHeader + passon::fuzzing::Word(file, at + 290);
    if (end > file.size()) break;
    l.last_header = at;
    l.whole_end = at = end;
  }
  if (l.whole_end == 0) l.last_header = 0;
  return l;
}

// The file gets new contents as a new file; the old one stays linked in
// the graveyard, so its inode is not handed out again during this input.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  static int buried = 0;
  std::error_code ec;
  if (fs::exists(path, ec)) {
    fs::create_hard_link(path, TheScratch().graveyard + std::to_string(buried++), ec);
  }
  fx::RewriteFile(path, Bytes(bytes), fx::Rewrite::kNewFile);
}

struct History {
  // Messages cut short at the end of each conference's file: the bytes
  // still to come.
  std::string unfinished[3];
  // Per conference, the furthest start of a last whole header the file
  // has had since it was written as a new file: no byte before it changes
  // in place any more, so no header a cache entry of the file checks, and
  // no header before one, changes unseen.
  size_t frozen[3] = {};
  bool dry = false;
  std::vector<std::string> earlier_positions;  // A's PASSON.POS after each run
};

fx::Message MessageFrom(Input& in, uint16_t number) {
  fx::Message m;
  m.number = number;
  const uint8_t who = in.Byte();
  m.to = kRecipients[who % 4];
  m.from = (who & 0x10) ? "" : "SYSOP";
  m.subject = "Hi";
  m.flags = in.Byte() & 0x02 ? fx::kExcludedFlag : 0;
  const size_t length = in.Byte() * 5u;
  const char filler = static_cast<char>('a' + in.Byte() % 26);
  m.text = std::string(length, filler);
  m.date = 33969;
  return m;
}

void Append(Input& in, History& h) {
  const int count = 1 + in.Byte() % 4;
  for (int i = 0; i < count; ++i) {
    const int conference = 1 + (in.Byte() & 1);
    const std::string path = MessageFile(conference);
    // A message cut short before is finished first: nodes post one by one.
    if (!h.unfinished[conference].empty()) {
      fx::AppendToFile(path, Bytes(h.unfinished[conference]));
      h.unfinished[conference].clear();
    }
    const fx::Bytes all = fx::EncodeMessage(MessageFrom(in, in.Word()));
    const bool cut = i == count - 1 && (in.Byte() & 1);
    const size_t keep = cut ? in.Word() % all.size() : all.size();
    fx::AppendToFile(path, fx::Bytes(all.begin(), all.begin() + static_cast<long>(keep)));
    h.unfinished[conference].assign(all.begin() + static_cast<long>(keep), all.end());
  }
}

void Finish(Input& in, History& h) {
  const int conference = 1 + (in.Byte() & 1);
  fx::AppendToFile(MessageFile(conference), Bytes(h.unfinished[conference]));
  h.unfinished[conference].clear();
}

void Cut(Input& in, History& h) {
  const int conference = 1 + (in.Byte() & 1);
  const std::string file = ReadFile(MessageFile(conference));
  const size_t keep = file.empty() ? 0 : in.Word() % (file.size() + 1);
  ReplaceFile(MessageFile(conference), file.substr(0, keep));
  h.unfinished[conference].clear();
}

void Freeze(History& h) {
  for (int conference = 1; conference <= 2; ++conference) {
    h.frozen[conference] =
        std::max(h.frozen[conference], LayoutOf(ReadFile(MessageFile(conference))).last_header);
  }
}

void Patch(Input& in, History& h) {
  const int conference = 1 + (in.Byte() & 1);
  const std::string path = MessageFile(conference);
  const uint16_t where = in.Word();
  const size_t count = 1 + in.Byte() % 8;
  fx::Bytes bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(in.Byte());
  // A file removed for a run has no bytes to change.
  if (!fs::exists(path)) return;
  const std::string file = ReadFile(path);
  Freeze(h);
  // In the last whole header (whose checked bytes then change), or past
  // the last whole message; up to 16 bytes past the end, which the file
  // then grows to.
  const size_t from = std::min(h.frozen[conference], file.size());
  const size_t offset = from + where % (file.size() + 16 - from);
  fx::PatchFile(path, offset, bytes);
  h.unfinished[conference].clear();
  h.frozen[conference] = 0;
}

void Pack(Input& in, History& h) {
  const int conference = 1 + (in.Byte() & 1);
  const uint8_t removed = in.Byte();
  const std::string file = ReadFile(MessageFile(conference));
  const Layout l = LayoutOf(file);
  std::string kept;
  size_t at = 0;
  for (int i = 0; at < l.whole_end; ++i) {
    const size_t end = at + kHeader + passon::fuzzing::Word(file, at + 290);
    if ((removed & (1u << (i % 8))) == 0) kept += file.substr(at, end - at);
    at = end;
  }
  ReplaceFile(MessageFile(conference), kept);
  h.unfinished[conference].clear();
  h.frozen[conference] = 0;
}

void Replace(Input& in, History& h) {
  const int conference = 1 + (in.Byte() & 1);
  const int count = in.Byte() % 4;
  std::string other;
  for (int i = 0; i < count; ++i) {
    const fx::Bytes m = fx::EncodeMessage(MessageFrom(in, in.Word()));
    other.append(m.begin(), m.end());
  }
  ReplaceFile(MessageFile(conference), other);
  h.unfinished[conference].clear();
  h.frozen[conference] = 0;
}

void Remove(Input& in, History& h) {
  const int conference = 1 + (in.Byte() & 1);
  static int buried = 0;
  std::error_code ec;
  fs::rename(MessageFile(conference),
             TheScratch().graveyard + "removed" + std::to_string(buried++), ec);
  h.unfinished[conference].clear();
  h.frozen[conference] = 0;
}

void Damage(Input& in) {
  const std::string path = TheScratch().data[0] + "PASSON.POS";
  std::string pos = ReadFile(path);
  const uint8_t how = in.Byte();
  const size_t count = 1 + in.Byte() % 16;
  if (how & 1) {
    pos.clear();
    for (size_t i = 0; i < count * 4; ++i) pos += static_cast<char>(in.Byte());
  } else {
    const size_t offset = pos.empty() ? 0 : in.Word() % pos.size();
    for (size_t i = 0; i < count; ++i) {
      if (offset + i < pos.size()) pos[offset + i] = static_cast<char>(in.Byte());
    }
  }
  if (how & 2) pos.resize(pos.size() / 2);
  WriteFile(path, pos);
}

void Foreign(Input& in, const History& h) {
  const std::string to = TheScratch().data[0] + "PASSON.POS";
  const uint8_t which = in.Byte();
  if ((which & 1) || h.earlier_positions.empty()) {
    const std::string from = TheScratch().data[1] + "PASSON.POS";
    if (fs::exists(from)) WriteFile(to, ReadFile(from));
    return;
  }
  WriteFile(to, h.earlier_positions[(which >> 1) % h.earlier_positions.size()]);
}

struct Outcome {
  int exit_status = -1;
  std::string screen, exported, marks, log;
};

Outcome RunOn(int side, bool dry) {
  const Scratch& s = TheScratch();
  const std::string data = s.data[side];
  if (side == 1) {
    RemoveFile(data + "PASSON.POS");
    RemoveFile(data + "PASSON.PTM");
  }
  Outcome o;
  passon::fuzzing::FuzzPlatform fp(s.work[side]);
  fp.environment.vars["WCHOME"] = s.home;
  fp.environment.vars["PATH"] = s.bin;
  fp.processes.on_run = [&](const passon::test::FakeProcessRunner::Call& call) {
    if (call.arguments.size() == 2) o.exported = ReadFile(call.arguments[1]);
  };
  passon::RunContext& ctx = fp.context();
  if (dry) ctx.mode = passon::RunMode::DryRun;
  o.exit_status = passon::RunPasson(ctx);
  if (fp.terminal.final_screen) {
    for (int row = 1; row <= 25; ++row) o.screen += fp.terminal.final_screen->RowText(row) + "\n";
  }
  o.marks = ReadFile(data + "PASSON.MPF");
  o.log = ReadFile(data + "PASSON.LOG");
  // The data paths differ in one letter; where a screen or log names one,
  // it is named the same way for the comparison.
  for (std::string* text : {&o.screen, &o.log, &o.exported}) {
    for (size_t at; (at = text->find(data)) != std::string::npos;) {
      text->replace(at, data.size(), "<data>/");
    }
  }
  return o;
}

void RunBoth(History& h) {
  const Outcome kept = RunOn(0, h.dry);
  const Outcome full = RunOn(1, h.dry);
  h.dry = false;
  Freeze(h);
  Expect(kept.exit_status == full.exit_status, "the exit status differs from a full walk's");
  Expect(kept.exported == full.exported, "the export file differs from a full walk's");
  Expect(kept.marks == full.marks, "PASSON.MPF differs from a full walk's");
  Expect(kept.log == full.log, "the run log differs from a full walk's");
  Expect(kept.screen == full.screen, "the screen differs from a full walk's");
  h.earlier_positions.push_back(ReadFile(TheScratch().data[0] + "PASSON.POS"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Scratch& s = TheScratch();
  std::error_code ec;
  fs::remove_all(s.graveyard, ec);
  fs::create_directories(s.graveyard);
  for (int conference = 1; conference <= 2; ++conference) {
    ReplaceFile(MessageFile(conference), "");
  }
  for (const std::string& dir : s.data) {
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    if ((data[0] & 1) == 0) WriteFile(dir + "PASSON.MPF", " 1  0 \r\n 2  0 \r\n");
  }

  Input in(data + 1, size - 1);
  History h;
  RunBoth(h);
  for (int op = 0; op < kMostOperations && !in.empty(); ++op) {
    switch (in.Byte() % 10) {
      case 0: Append(in, h); break;
      case 1: Finish(in, h); break;
      case 2: Cut(in, h); break;
      case 3: Patch(in, h); break;
      case 4: Pack(in, h); break;
      case 5: Replace(in, h); break;
      case 6: Remove(in, h); break;
      case 7: Damage(in); break;
      case 8: Foreign(in, h); break;
      case 9: h.dry = true; continue;  // no run of its own
    }
    Freeze(h);
    RunBoth(h);
  }
  return 0;
}
