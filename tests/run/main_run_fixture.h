#ifndef PASSON_TESTS_RUN_MAIN_RUN_FIXTURE_H_
#define PASSON_TESTS_RUN_MAIN_RUN_FIXTURE_H_

#include <string>
#include <utility>

#include "board_fixture.h"
#include "support/fakes.h"

namespace passon::test {

namespace fx = passon::fixture;

// A whole run on the fakes: a board in bbs/, PASSON.CFG and the data path in
// the run's working directory, an importer file on PATH (the fake runner
// records the call instead of running it).
struct MainRunFixture {
  TestPlatform t;
  fx::Board board{t.dir.Path("bbs")};

  MainRunFixture() {
    board.SetCurrentDirectory(t.dir.path());
    board.SetDataDirectory("data");
    board.SetMaxConference(4);
    board.AddConference(2, "General", t.dir.Path("bbs/msgs/"));
    board.AddMessage(2, fx::Message{.number = 8, .from = "SYSOP", .to = "JOHN DOE",
                                    .subject = "Hi", .text = "text"});
    board.AddMark(2, 7);
    board.AddConfigLine("USER=JOHN DOE PASSON=john@example.org");
    board.AddConfigLine("CHECKCONF=2");
    board.AddConfigLine("EMAILCONF=3");
    board.AddConfigLine("DATAPATH=" + t.dir.Path("data/"));
    t.dir.Write("bin/UTIIMPRT", "");
    t.environment.vars["WCHOME"] = t.dir.Path("bbs");
    t.environment.vars["PATH"] = t.dir.Path("bin");
  }
  // Colours of the cell where a text starts on the final screen.
  std::pair<int, int> ColoursAt(int row, int col) const {
    const Cell& c = t.terminal.final_screen->At(row, col);
    return {c.fg, c.bg};
  }
  std::string FinalText(int row, int col, size_t length) const {
    return t.terminal.final_screen->Text(row, col, col + static_cast<int>(length) - 1);
  }
};

}  // namespace passon::test

#endif  // PASSON_TESTS_RUN_MAIN_RUN_FIXTURE_H_
