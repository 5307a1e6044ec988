// Runs that resume each conference's walk where the last run ended must
// give exactly what a walk from the first message gives. Two boards start
// identical and live through the same history of board changes, each
// change followed by a run of the real passon binary; board A keeps
// PASSON.POS between its runs, board B loses it before every run and so
// always walks in full. After every run the two must agree byte for byte:
// exit status, screen, standard error, the export files the importer was
// given and its arguments, the run log, PASSON.MPF and PASSON.ERR.
//
// Every history also names copies its runs must post, so that it stays one
// where a walk resumed at the old position would miss mail (or send a copy
// a full walk does not): a history that no longer does that fails here.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "e2e/e2e_support.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fs = std::filesystem;

constexpr char kMessagePath[] = "C:\\WC\\MSGS\\";
constexpr char kDataPath[] = "C:\\DATA\\";
constexpr char kOtherDataPath[] = "C:\\DATA2\\";

// A message whose text names it, padded with blanks to at least length
// bytes, so that histories can give messages the sizes they need.
fx::Message Post(int conference, uint16_t number, const std::string& to, size_t length = 0) {
  fx::Message m = Mail(number, to, conference);
  if (m.text.size() < length) m.text.append(length - m.text.size(), ' ');
  return m;
}

// One of the two boards. Every name a run sees is a DOS name on drive C:,
// mapped to the board's own directory, so the two boards show and write
// the same names. PASSON.CFG lies in the working directory; a second one
// in other/ runs the same board on another data path.
struct HistoryBoard {
  TempDir dir;
  fx::Board board{dir.Path("c/WC")};
  const bool keeps_positions;

  explicit HistoryBoard(bool keeps) : keeps_positions(keeps) {
    board.MapDrive('C', dir.Path("c"));
    board.SetCurrentDirectory(dir.path());
    board.SetMaxConference(3);
    board.SetDataDirectory(kDataPath);
    board.AddConference(1, "General", kMessagePath);
    board.AddConference(2, "Chat", kMessagePath);
    for (const Address& u : kUsers) {
      board.AddConfigLine(std::string("USER=") + u.user + " PASSON=" + u.address);
    }
    board.AddConfigLine("CHECKCONF=1,2");
    board.AddConfigLine("EMAILCONF=3");
    board.AddConfigLine(std::string("DATAPATH=") + kDataPath);
    board.AddConfigLine(std::string("LOGFILE=") + kDataPath + "PASSON.LOG");
    board.AddMark(1, 0);
    board.AddMark(2, 0);
    dir.MakeDir("exports");
    dir.MakeDir("c/DATA2");
    dir.Write("other/PASSON.CFG", "USER=JOHN DOE PASSON=john@example.org\r\nCHECKCONF=1,2\r\n"
                                  "EMAILCONF=3\r\nDATAPATH=" + std::string(kOtherDataPath) +
                                      "\r\n");
    // Keeps a copy of every export file it is given, numbered in order.
    dir.Write("bin/UTIIMPRT", "#!/bin/sh\n"
                              "printf '%s\\n' \"$#\" \"$1\" \"$2\" >> '" + dir.Path("import-args") +
                                  "'\n"
                                  "n=$(ls '" + dir.Path("exports") + "' | wc -l)\n"
                                  "cp \"$PASSON_EXPORT_FILE\" '" + dir.Path("exports") +
                                  "'/$n\n");
    MakeExecutable(dir.Path("bin/UTIIMPRT"));
  }

  fs::path MessageFile(int conference) const { return board.MessageFilePath(conference); }
  std::string Data(const std::string& name) const { return dir.Path("c/DATA/" + name); }
  std::string OtherData(const std::string& name) const { return dir.Path("c/DATA2/" + name); }

  RunResult RunIn(const std::string& cwd, const std::vector<std::string>& args) const {
    PassonRun run;
    run.cwd = cwd;
    run.env["WCHOME"] = "C:\\WC";
    run.env["PASSON_DRIVE_C"] = dir.Path("c");
    run.env["PATH"] = dir.Path("bin") + ":/usr/bin:/bin";
    run.args = args;
    return RunPassonBinary(run);
  }
  RunResult Run(const std::vector<std::string>& args) const {
    if (!keeps_positions) {
      fs::remove(Data("PASSON.POS"));
      fs::remove(Data("PASSON.PTM"));
    }
    return RunIn(dir.path(), args);
  }
  // A run of the same board on the other data path.
  void RunOtherDataPath() const {
    const RunResult r = RunIn(dir.Path("other"), {});
    EXPECT_EQ(r.exit_status, 0) << r.out;
  }
};

// What may differ between the two boards: the run clock cannot be set for
// the real binary, so the forwarding line of each copy and the start line
// of the run log carry the time of the run; and the set-up check names the
// host paths the DOS names lead to, below each board's own directory.
std::string Comparable(const HistoryBoard& b, const std::string& text) {
  static const std::regex stamp(R"(PASSON on \d\d-\d\d-\d\d at \d\d:\d\d:\d\d\])");
  static const std::regex started(R"( started: [^\r\n]*)");
  std::string out = std::regex_replace(text, stamp, "PASSON on <date> at <time>]");
  out = std::regex_replace(out, started, " started: <when>");
  const std::string root = b.dir.path();
  for (size_t at; (at = out.find(root)) != std::string::npos;) {
    out.replace(at, root.size(), "<board>");
  }
  return out;
}

// What one run left, with the run's time taken out.
struct Outcome {
  int exit_status = -1;
  std::string screen, error_output, exports, import_args, log, marks, errors;
  std::string last_export;  // what this run gave its importer, "" for none
};

Outcome Observe(const HistoryBoard& b, const RunResult& r, size_t exports_before) {
  Outcome o;
  o.exit_status = r.exit_status;
  o.screen = Comparable(b, r.out);
  o.error_output = Comparable(b, r.err);
  size_t count = 0;
  for (; fs::exists(b.dir.Path("exports/" + std::to_string(count))); ++count) {
    o.exports += "== " + std::to_string(count) + "\n" +
                 Comparable(b, b.dir.Read("exports/" + std::to_string(count)));
  }
  if (count > exports_before) {
    o.last_export = b.dir.Read("exports/" + std::to_string(count - 1));
  }
  o.import_args = b.dir.Read("import-args");
  o.log = Comparable(b, b.dir.Read("c/DATA/PASSON.LOG"));
  o.marks = b.dir.Read("c/DATA/PASSON.MPF");
  o.errors = Comparable(b, b.dir.Read("PASSON.ERR"));
  return o;
}

size_t ExportCount(const HistoryBoard& b) {
  size_t n = 0;
  while (fs::exists(b.dir.Path("exports/" + std::to_string(n)))) ++n;
  return n;
}

struct Step {
  // The board's change before the run (none when empty); done the same
  // way on both boards.
  std::function<void(HistoryBoard&)> change;
  // The tokens of the copies this run must post, in order.
  std::vector<std::string> posts = {};
  std::vector<std::string> args = {};
};

struct History {
  const char* name;
  // The board before the first run: messages added to board.board, which
  // is then written. Empty: the standard board below.
  std::function<void(HistoryBoard&)> start;
  std::vector<Step> steps;
};

// Conference 1: four messages, two of them for users; conference 2: two.
void StandardBoard(HistoryBoard& b) {
  b.board.AddMessage(1, Post(1, 1, "JOHN DOE"));
  b.board.AddMessage(1, Post(1, 2, "SOMEONE ELSE", 40));
  b.board.AddMessage(1, Post(1, 3, "MARY ROE", 10));
  b.board.AddMessage(1, Post(1, 4, "SOMEONE ELSE", 60));
  b.board.AddMessage(2, Post(2, 1, "MARY ROE"));
  b.board.AddMessage(2, Post(2, 2, "SOMEONE ELSE"));
}

const std::vector<std::string> kStandardFirstPosts = {
    Token(1, 1, "JOHN DOE"), Token(1, 3, "MARY ROE"), Token(2, 1, "MARY ROE")};

// The tokens of the copies in an export file, in order.
std::vector<std::string> TokensIn(const std::string& export_file) {
  std::vector<std::string> tokens;
  static const std::regex token(R"(<\d+/\d+/[A-Z ]+>)");
  for (std::sregex_iterator it(export_file.begin(), export_file.end(), token), end; it != end;
       ++it) {
    tokens.push_back(it->str());
  }
  return tokens;
}

void LiveThrough(const History& history) {
  SCOPED_TRACE(history.name);
  HistoryBoard a(true), b(false);
  for (HistoryBoard* side : {&a, &b}) {
    (history.start ? history.start : StandardBoard)(*side);
    side->board.Write();
  }
  for (size_t i = 0; i < history.steps.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    const Step& step = history.steps[i];
    Outcome seen[2];
    HistoryBoard* sides[2] = {&a, &b};
    for (int s = 0; s < 2; ++s) {
      if (step.change) step.change(*sides[s]);
      const size_t before = ExportCount(*sides[s]);
      seen[s] = Observe(*sides[s], sides[s]->Run(step.args), before);
    }
    const Outcome& kept = seen[0];
    const Outcome& full = seen[1];
    EXPECT_EQ(kept.exit_status, full.exit_status);
    EXPECT_EQ(kept.screen, full.screen);
    EXPECT_EQ(kept.error_output, full.error_output);
    EXPECT_EQ(kept.exports, full.exports);
    EXPECT_EQ(kept.import_args, full.import_args);
    EXPECT_EQ(kept.log, full.log);
    EXPECT_EQ(kept.marks, full.marks);
    EXPECT_EQ(kept.errors, full.errors);
    // The full walk's run does what the history was made for.
    EXPECT_EQ(full.exit_status, 0) << full.screen;
    EXPECT_EQ(TokensIn(full.last_export), step.posts) << full.screen;
  }
}

// Changes of the board, for both boards alike.

// Posts a message at the end of a conference's file.
std::function<void(HistoryBoard&)> Append(std::vector<std::pair<int, fx::Message>> posts) {
  return [posts](HistoryBoard& b) {
    for (const auto& [conference, message] : posts) b.board.AppendMessage(conference, message);
  };
}

// Writes only the first bytes of a message at the end of the file: a node
// that is still posting it.
std::function<void(HistoryBoard&)> BeginPosting(int conference, fx::Message m, size_t bytes) {
  return [=](HistoryBoard& b) {
    fx::Bytes all = fx::EncodeMessage(m);
    all.resize(bytes);
    fx::AppendToFile(b.MessageFile(conference), all);
  };
}

// Writes the rest of a message begun by BeginPosting.
std::function<void(HistoryBoard&)> FinishPosting(int conference, fx::Message m, size_t bytes) {
  return [=](HistoryBoard& b) {
    const fx::Bytes all = fx::EncodeMessage(m);
    fx::AppendToFile(b.MessageFile(conference), fx::Bytes(all.begin() + bytes, all.end()));
    b.board.AddMessage(conference, m);
  };
}

// Keeps the first count messages of a conference.
void KeepFirst(HistoryBoard& b, int conference, size_t count) {
  std::vector<fx::Message> kept = b.board.Messages(conference);
  kept.resize(count);
  b.board.SetMessages(conference, kept);
}

// Packs a conference: the messages whose numbers are listed go, the rest
// are written again, in place or into a new file.
std::function<void(HistoryBoard&)> Pack(int conference, std::vector<int> removed,
                                        fx::Rewrite how) {
  return [=](HistoryBoard& b) {
    std::vector<fx::Message> kept;
    for (const fx::Message& m : b.board.Messages(conference)) {
      if (std::find(removed.begin(), removed.end(), m.number) == removed.end()) kept.push_back(m);
    }
    b.board.SetMessages(conference, kept);
    b.board.RewriteMessageFile(conference, how);
  };
}

std::function<void(HistoryBoard&)> Then(std::vector<std::function<void(HistoryBoard&)>> all) {
  return [all](HistoryBoard& b) {
    for (const auto& change : all) change(b);
  };
}

TEST(IncrementalScan, NewMailAtTheEndIsFoundAsAFullWalkFindsIt) {
  const fx::Message cut = Post(1, 5, "JOHN DOE", 30);
  const History histories[] = {
      {"messages posted to users and to others, run after run",
       {},
       {{{}, kStandardFirstPosts},
        {Append({{1, Post(1, 5, "JOHN DOE")}, {1, Post(1, 6, "SOMEONE ELSE")}}),
         {Token(1, 5, "JOHN DOE")}},
        {Append({{1, Post(1, 7, "MARY ROE")}, {2, Post(2, 3, "JOHN DOE")}}),
         {Token(1, 7, "MARY ROE"), Token(2, 3, "JOHN DOE")}},
        {{}, {}},
        {Append({{2, Post(2, 4, "SOMEONE ELSE")}}), {}},
        {Append({{2, Post(2, 5, "MARY ROE")}}), {Token(2, 5, "MARY ROE")}}}},
      {"a header half posted when the run comes, finished for the next",
       {},
       {{BeginPosting(1, cut, 200), kStandardFirstPosts},
        {FinishPosting(1, cut, 200), {Token(1, 5, "JOHN DOE")}}}},
      {"a text half posted when the run comes, finished for the next",
       {},
       {{BeginPosting(1, cut, 348 + 10), kStandardFirstPosts},
        {FinishPosting(1, cut, 348 + 10), {Token(1, 5, "JOHN DOE")}}}},
      {"a header cut one byte short, then whole with more behind it",
       {},
       {{BeginPosting(1, cut, 347), kStandardFirstPosts},
        {Then({FinishPosting(1, cut, 347), Append({{1, Post(1, 6, "MARY ROE")}})}),
         {Token(1, 5, "JOHN DOE"), Token(1, 6, "MARY ROE")}}}},
      {"a message posted whole but for its last byte",
       {},
       {{BeginPosting(1, cut, 348 + 29), kStandardFirstPosts},
        {{}, {}},
        {FinishPosting(1, cut, 348 + 29), {Token(1, 5, "JOHN DOE")}}}},
      {"the --check and dry runs in between",
       {},
       {{{}, kStandardFirstPosts},
        {Append({{1, Post(1, 5, "JOHN DOE")}}), {}, {"-n"}},
        {Append({{1, Post(1, 6, "MARY ROE")}}), {}, {"--check"}},
        {{}, {Token(1, 5, "JOHN DOE"), Token(1, 6, "MARY ROE")}}}},
  };
  for (const History& h : histories) LiveThrough(h);
}

TEST(IncrementalScan, AFileCutOrPackedIsWalkedAgainFromItsStart) {
  const History histories[] = {
      {"cut inside old messages, then mail with higher numbers past the old end",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           fx::CutFile(b.MessageFile(1), b.board.MessageOffset(1, 2));
           KeepFirst(b, 1, 2);
           b.board.AppendMessage(1, Post(1, 5, "SOMEONE ELSE", 20));
           b.board.AppendMessage(1, Post(1, 6, "MARY ROE", 200));
           b.board.AppendMessage(1, Post(1, 7, "JOHN DOE", 200));
         },
         {Token(1, 6, "MARY ROE"), Token(1, 7, "JOHN DOE")}},
        {Append({{1, Post(1, 8, "JOHN DOE")}}), {Token(1, 8, "JOHN DOE")}}}},
      {"cut inside a text of an old message, then written whole again",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           fx::CutFile(b.MessageFile(1), b.board.MessageOffset(1, 3) + 348 + 5);
         },
         {}},
        {[](HistoryBoard& b) {
           b.board.RewriteMessageFile(1, fx::Rewrite::kInPlace);
           b.board.AppendMessage(1, Post(1, 5, "MARY ROE"));
         },
         {Token(1, 5, "MARY ROE")}}}},
      {"cut to nothing, then new mail",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           fx::CutFile(b.MessageFile(1), 0);
           KeepFirst(b, 1, 0);
         },
         {}},
        {Append({{1, Post(1, 5, "JOHN DOE", 400)}, {1, Post(1, 6, "MARY ROE", 400)}}),
         {Token(1, 5, "JOHN DOE"), Token(1, 6, "MARY ROE")}}}},
      {"packed into a new file with the same numbers, then longer than before",
       {},
       {{{}, kStandardFirstPosts},
        {Then({Pack(1, {2}, fx::Rewrite::kNewFile),
               Append({{1, Post(1, 5, "JOHN DOE", 300)}, {1, Post(1, 6, "MARY ROE", 300)}})}),
         {Token(1, 5, "JOHN DOE"), Token(1, 6, "MARY ROE")}},
        {Append({{1, Post(1, 7, "JOHN DOE")}}), {Token(1, 7, "JOHN DOE")}}}},
      {"packed into a new file, nothing new",
       {},
       {{{}, kStandardFirstPosts},
        {Pack(1, {1, 4}, fx::Rewrite::kNewFile), {}},
        {Append({{1, Post(1, 5, "JOHN DOE")}}), {Token(1, 5, "JOHN DOE")}}}},
      {"packed in place, then longer than before",
       {},
       {{{}, kStandardFirstPosts},
        {Then({Pack(1, {2, 3}, fx::Rewrite::kInPlace),
               Append({{1, Post(1, 5, "MARY ROE", 500)}, {1, Post(1, 6, "JOHN DOE", 500)}})}),
         {Token(1, 5, "MARY ROE"), Token(1, 6, "JOHN DOE")}},
        {Append({{1, Post(1, 7, "MARY ROE")}}), {Token(1, 7, "MARY ROE")}}}},
      {"renumbered in place from 1 again",
       [](HistoryBoard& b) {
         for (uint16_t n = 101; n <= 104; ++n) {
           b.board.AddMessage(1, Post(1, n, n % 2 ? "JOHN DOE" : "SOMEONE ELSE"));
         }
       },
       {{{}, {Token(1, 101, "JOHN DOE"), Token(1, 103, "JOHN DOE")}},
        // The same messages, numbered 1 to 4: the walk sees the whole file
        // and may lower the mark to 4; the next mail, 5, is new then.
        {[](HistoryBoard& b) {
           std::vector<fx::Message> renumbered = b.board.Messages(1);
           for (size_t i = 0; i < renumbered.size(); ++i) {
             renumbered[i].number = static_cast<uint16_t>(i + 1);
           }
           b.board.SetMessages(1, renumbered);
           b.board.RewriteMessageFile(1, fx::Rewrite::kInPlace);
         },
         {}},
        {Append({{1, Post(1, 5, "MARY ROE")}}), {Token(1, 5, "MARY ROE")}}}},
  };
  for (const History& h : histories) LiveThrough(h);
}

// The file the board replaced the old one with has messages of the same
// sizes, new ones for users in front, and ends in the old last message:
// size and last header are what they were, only the file is another.
void ReplaceKeepingTheLastHeader(HistoryBoard& b) {
  const std::vector<fx::Message> old = b.board.Messages(1);
  std::vector<fx::Message> other;
  for (size_t i = 0; i + 1 < old.size(); ++i) {
    fx::Message m = Post(1, static_cast<uint16_t>(20 + i), i % 2 ? "MARY ROE" : "JOHN DOE");
    m.text.resize(old[i].text.size(), ' ');
    other.push_back(m);
  }
  other.push_back(old.back());
  b.board.SetMessages(1, other);
  b.board.RewriteMessageFile(1, fx::Rewrite::kNewFile);
}

TEST(IncrementalScan, AFileReplacedMissingOrChangedInPlaceGivesWhatAFullWalkGives) {
  const History histories[] = {
      {"replaced by an unrelated file of the same size ending in the same message",
       [](HistoryBoard& b) {
         b.board.AddMessage(1, Post(1, 1, "JOHN DOE", 30));
         b.board.AddMessage(1, Post(1, 2, "SOMEONE ELSE", 30));
         b.board.AddMessage(1, Post(1, 3, "SOMEONE ELSE", 30));
       },
       {{{}, {Token(1, 1, "JOHN DOE")}},
        {ReplaceKeepingTheLastHeader, {Token(1, 20, "JOHN DOE"), Token(1, 21, "MARY ROE")}}}},
      {"replaced by an unrelated larger file",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           std::vector<fx::Message> other;
           for (uint16_t n = 1; n <= 6; ++n) {
             other.push_back(Post(1, static_cast<uint16_t>(n + 10),
                                  n == 5 ? "MARY ROE" : "SOMEONE ELSE", 100));
           }
           b.board.SetMessages(1, other);
           b.board.RewriteMessageFile(1, fx::Rewrite::kNewFile);
         },
         {Token(1, 15, "MARY ROE")}}}},
      {"missing for a run, then back with new mail",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           fs::rename(b.MessageFile(1), b.dir.Path("away"));
           b.board.AppendMessage(2, Post(2, 3, "JOHN DOE"));
         },
         {Token(2, 3, "JOHN DOE")}},
        {[](HistoryBoard& b) {
           fs::rename(b.dir.Path("away"), b.MessageFile(1));
           b.board.AppendMessage(1, Post(1, 5, "MARY ROE"));
         },
         {Token(1, 5, "MARY ROE")}}}},
      {"missing for a run, then back written anew with old mail only",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) { fs::remove(b.MessageFile(1)); }, {}},
        {[](HistoryBoard& b) { b.board.RewriteMessageFile(1, fx::Rewrite::kNewFile); }, {}},
        {Append({{1, Post(1, 5, "JOHN DOE")}}), {Token(1, 5, "JOHN DOE")}}}},
      {"the board sets a flag in the last message's header",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           const size_t last = b.board.MessageOffset(1, 3);
           fx::PatchFile(b.MessageFile(1), last + 270, {0x40, 0x00});
         },
         {}},
        {Append({{1, Post(1, 5, "JOHN DOE")}}), {Token(1, 5, "JOHN DOE")}}}},
      {"the board keeps the newest message from being passed on",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           b.board.AppendMessage(1, Post(1, 5, "JOHN DOE"));
           b.board.AppendMessage(1, Post(1, 6, "MARY ROE"));
           const size_t last = b.board.MessageOffset(1, 5);
           fx::PatchFile(b.MessageFile(1), last + 270, {0x00, 0x02});
         },
         {Token(1, 5, "JOHN DOE")}},
        {Append({{1, Post(1, 7, "MARY ROE")}}), {Token(1, 7, "MARY ROE")}}}},
      {"a conference locked for a run, then free with mail posted meanwhile",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           fx::AppendToFile(b.board.home() / "MSGLOCK" / "1.LCK", {});
           b.board.AppendMessage(1, Post(1, 5, "JOHN DOE"));
           b.board.AppendMessage(2, Post(2, 3, "MARY ROE"));
         },
         {Token(2, 3, "MARY ROE")}},
        {[](HistoryBoard& b) {
           fs::remove(b.board.home() / "MSGLOCK" / "1.LCK");
           b.board.AppendMessage(1, Post(1, 6, "MARY ROE"));
         },
         {Token(1, 5, "JOHN DOE"), Token(1, 6, "MARY ROE")}},
        {[](HistoryBoard& b) {
           fx::AppendToFile(b.board.home() / "MSGLOCK" / "2.LCK", {});
           b.board.AppendMessage(1, Post(1, 7, "JOHN DOE"));
           b.board.AppendMessage(2, Post(2, 4, "JOHN DOE"));
         },
         {Token(1, 7, "JOHN DOE")}},
        {[](HistoryBoard& b) { fs::remove(b.board.home() / "MSGLOCK" / "2.LCK"); },
         {Token(2, 4, "JOHN DOE")}}}},
  };
  for (const History& h : histories) LiveThrough(h);
}

// Damage done to board A's PASSON.POS (board B loses it anyway).
std::function<void(HistoryBoard&)> DamagePositions(
    std::function<fx::Bytes(const fx::Bytes&)> damage) {
  return [damage](HistoryBoard& b) {
    const fs::path file = b.Data("PASSON.POS");
    const fx::Bytes damaged = damage(fx::ReadFileBytes(file));
    fx::RewriteFile(file, damaged, fx::Rewrite::kInPlace);
    b.board.AppendMessage(1, Post(1, 5, "JOHN DOE"));
  };
}

// That the walk after the damage is the only full one, and the next run
// reads only the tail again, is counted in bytes read by
// ConferenceScanTest.LostPositionsCostOneFullWalkAndAreWrittenAgain.
TEST(IncrementalScan, DamagedForeignOrStalePositionsCostAFullWalkOnly) {
  const std::vector<std::string> then_new = {Token(1, 5, "JOHN DOE")};
  auto flip = [](fx::Bytes bytes) {
    for (size_t i = 3; i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
    return bytes;
  };
  auto half = [](fx::Bytes bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
  };
  auto empty = [](const fx::Bytes&) { return fx::Bytes{}; };
  auto garbage = [](const fx::Bytes&) {
    fx::Bytes bytes;
    uint32_t x = 12345;
    for (int i = 0; i < 300; ++i) {
      x = x * 1103515245 + 12345;
      bytes.push_back(static_cast<uint8_t>(x >> 16));
    }
    return bytes;
  };
  auto text = [](const fx::Bytes&) {
    const std::string t = " 1  0 \r\n 2  0 \r\nnot positions\r\n";
    return fx::Bytes(t.begin(), t.end());
  };
  const History histories[] = {
      {"bytes flipped", {}, {{{}, kStandardFirstPosts}, {DamagePositions(flip), then_new}}},
      {"cut in half", {}, {{{}, kStandardFirstPosts}, {DamagePositions(half), then_new}}},
      {"empty", {}, {{{}, kStandardFirstPosts}, {DamagePositions(empty), then_new}}},
      {"garbage", {}, {{{}, kStandardFirstPosts}, {DamagePositions(garbage), then_new}}},
      {"a text file", {}, {{{}, kStandardFirstPosts}, {DamagePositions(text), then_new}}},
      {"a leftover new position file of a run that did not finish",
       {},
       {{{}, kStandardFirstPosts},
        {[garbage](HistoryBoard& b) {
           fx::RewriteFile(b.Data("PASSON.PTM"), garbage({}), fx::Rewrite::kNewFile);
           b.board.AppendMessage(1, Post(1, 5, "JOHN DOE"));
         },
         then_new}}},
      {"from another data path that ran later over the same board",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           b.RunOtherDataPath();
           b.board.AppendMessage(1, Post(1, 5, "JOHN DOE"));
           b.board.AppendMessage(1, Post(1, 6, "SOMEONE ELSE", 90));
           b.RunOtherDataPath();
           std::error_code ec;
           fs::copy_file(b.OtherData("PASSON.POS"), b.Data("PASSON.POS"),
                         fs::copy_options::overwrite_existing, ec);
         },
         then_new}}},
      {"from another board",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           // A board of other messages, on the same DOS names, that ran.
           HistoryBoard other(true);
           for (uint16_t n = 1; n <= 9; ++n) other.board.AddMessage(1, Post(1, n, "NOBODY", 77));
           other.board.Write();
           EXPECT_EQ(other.Run({}).exit_status, 0);
           std::error_code ec;
           fs::copy_file(other.Data("PASSON.POS"), b.Data("PASSON.POS"),
                         fs::copy_options::overwrite_existing, ec);
           b.board.AppendMessage(1, Post(1, 5, "JOHN DOE"));
         },
         then_new}}},
      {"from an earlier run",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           std::error_code ec;
           fs::copy_file(b.Data("PASSON.POS"), b.dir.Path("saved.POS"), ec);
           b.board.AppendMessage(1, Post(1, 5, "JOHN DOE", 50));
         },
         then_new},
        {[](HistoryBoard& b) {
           std::error_code ec;
           fs::copy_file(b.dir.Path("saved.POS"), b.Data("PASSON.POS"),
                         fs::copy_options::overwrite_existing, ec);
           b.board.AppendMessage(1, Post(1, 6, "MARY ROE"));
         },
         {Token(1, 6, "MARY ROE")}}}},
      {"marks set back by the sysop",
       {},
       {{{}, kStandardFirstPosts},
        {[](HistoryBoard& b) {
           b.dir.Write("c/DATA/PASSON.MPF", fx::PointerLine(1, 2) + fx::PointerLine(2, 2));
         },
         {Token(1, 3, "MARY ROE")}},
        {[](HistoryBoard& b) { fs::remove(b.Data("PASSON.MPF")); }, {}},
        {Append({{1, Post(1, 5, "JOHN DOE")}}), {Token(1, 5, "JOHN DOE")}}}},
  };
  for (const History& h : histories) LiveThrough(h);
}

}  // namespace
}  // namespace passon::test
