// A whole run on the fakes where the host refuses to list one directory: a
// lookup that needs that listing ends the run on the ECode screen naming
// the directory, and nothing is posted or marked.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_fixture.h"
#include "core/run_context.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "run/main_run.h"
#include "scan/conference_scan.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

namespace fx = passon::fixture;

// Lists every directory but one, as a host does for a directory its user
// may search but not read, or when the process is out of descriptors.
class RefusingFileSystem : public FaultyFileSystem {
 public:
  std::string refused_dir;
  int refused_err = EACCES;
  int ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
    if (std::filesystem::path(dir).lexically_normal() ==
        std::filesystem::path(refused_dir).lexically_normal()) {
      return refused_err;
    }
    return FaultyFileSystem::ListDirectory(dir, entries);
  }
};

// Conference 2 has mail in bbs/msgs/, conference 3 none (and, unless asked
// for, no file); the board has a MSGLOCK directory without locks.
enum class QuietFile { kMissing, kPresent };
struct RefusedLookupRun {
  TempDir dir;
  FakeClock clock;
  FakeKeyboard keyboard{&clock};
  FakeTerminal terminal;
  FakeSpeaker speaker;
  RefusingFileSystem files;
  FakeEnvironment environment;
  FakeProcessRunner processes;
  Platform platform{terminal, keyboard, clock, speaker, files, environment, processes};
  RunContext ctx{platform};
  fx::Board board{dir.Path("bbs")};

  explicit RefusedLookupRun(QuietFile quiet = QuietFile::kMissing) {
    files.cwd = dir.path();
    terminal.interactive = false;
    board.SetCurrentDirectory(dir.path());
    board.SetDataDirectory("data");
    board.SetMaxConference(4);
    board.AddConference(2, "General", dir.Path("bbs/msgs/"));
    board.AddConference(3, fx::Conference{.name = "Quiet", .message_path = dir.Path("bbs/msgs/"),
                                          .message_file = quiet == QuietFile::kMissing
                                                              ? fx::MessageFile::kMissing
                                                              : fx::MessageFile::kPresent});
    board.AddMessage(2, fx::Message{.number = 8, .from = "SYSOP", .to = "JOHN DOE",
                                    .subject = "Hi", .text = "text"});
    board.AddMark(2, 7);
    board.AddConfigLine("USER=JOHN DOE PASSON=john@example.org");
    board.AddConfigLine("CHECKCONF=2,3");
    board.AddConfigLine("EMAILCONF=1");
    board.AddConfigLine("DATAPATH=" + dir.Path("data/"));
    dir.Write("bin/UTIIMPRT", "");
    dir.MakeDir("bbs/MSGLOCK");
    environment.vars["WCHOME"] = dir.Path("bbs");
    environment.vars["PATH"] = dir.Path("bin");
  }
};

TEST(RefusedLookupRunTest, ALookupThatNeedsARefusedListingEndsTheRunNamingTheDirectory) {
  struct Case {
    const char* label;
    const char* refused;   // below the temporary directory ("" for itself)
    int err;
    const char* rename_from;  // a file respelt so that only a listing finds it
    const char* rename_to;
    std::string context;   // after "Error reading ", "@" for the temporary directory
    int16_t ecode;
  };
  const Case cases[] = {
      {"configuration in the working directory", "", EACCES, "PASSON.CFG", "passon.cfg",
       "PASSON.CFG", 261},
      {"board home", "bbs", EACCES, "bbs/MAKEWILD.DAT", "bbs/makewild.dat", "@/bbs/", 261},
      // The last holder's PASSON.RUN, the first file a run replaces there,
      // cannot be looked for: its name is the one shown, with access denied.
      {"data directory", "data", EACCES, nullptr, nullptr, "@/data/PASSON.RUN", 0},
      {"lock directory", "bbs/MSGLOCK", EACCES, nullptr, nullptr, "@/bbs/MSGLOCK\\", 261},
      {"lock directory, no descriptor left", "bbs/MSGLOCK", EMFILE, nullptr, nullptr,
       "@/bbs/MSGLOCK\\", 260},
      // Conference 2's file is found as written and walked; conference 3's
      // absence cannot be told.
      {"message directory", "bbs/msgs", EACCES, nullptr, nullptr, "@/bbs/msgs/", 261},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RefusedLookupRun run;
    run.board.Write();
    if (c.rename_from != nullptr) {
      std::filesystem::rename(run.dir.Path(c.rename_from), run.dir.Path(c.rename_to));
    }
    run.files.refused_dir = *c.refused ? run.dir.Path(c.refused) : run.dir.path();
    run.files.refused_err = c.err;
    std::string context = c.context;
    if (context.front() == '@') context = run.dir.path() + context.substr(1);

    EXPECT_EQ(RunPasson(run.ctx), 1);
    EXPECT_EQ(run.ctx.error_context,
              (c.ecode == 0 ? "Error writing " : "Error reading ") + context);
    EXPECT_EQ(run.ctx.ecode, c.ecode);
    EXPECT_TRUE(run.processes.calls.empty());
    EXPECT_EQ(run.dir.Read("data/PASSON.MPF"), " 2  7 \r\n");
  }
}

TEST(RefusedLookupRunTest, NamesThatExistAsWrittenNeedNoListing) {
  struct Case {
    const char* label;
    const char* refused;
    bool locked;  // conferences 2 and 3 locked
    int forwarded;
    const char* marks;
  };
  const Case cases[] = {
      {"working directory", "", false, 1, " 2  8 \r\n 3  0 \r\n"},
      {"board home", "bbs", false, 1, " 2  8 \r\n 3  0 \r\n"},
      {"message directory", "bbs/msgs", false, 1, " 2  8 \r\n 3  0 \r\n"},
      // Locks as written are seen: the locked conferences keep their marks.
      {"lock directory", "bbs/MSGLOCK", true, 0, " 2  7 \r\n 3  0 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RefusedLookupRun run(QuietFile::kPresent);
    if (c.locked) {
      run.board.Lock(2);
      run.board.Lock(3);
    }
    run.board.Write();
    run.files.refused_dir = *c.refused ? run.dir.Path(c.refused) : run.dir.path();

    EXPECT_EQ(RunPasson(run.ctx), 0) << run.ctx.error_context;
    EXPECT_EQ(run.ctx.totals.forwarded, c.forwarded);
    EXPECT_EQ(run.dir.Read("data/PASSON.MPF"), c.marks);
  }
}

}  // namespace
}  // namespace passon::test
