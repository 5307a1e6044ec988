/*
 * Checks the fixed answers a DOS program would get about its machine: a DOS version, and a video
 * mode, size and flags derived from the terminal's row count and colour. Results come back through
 * reference parameters.
 */
#include "services/console_services.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace passon {
namespace {

TEST(ConsoleServicesTest, DosVersionOpensBoardFilesShared) {
  int16_t version = 0;
  GetDosVersion(version);
  EXPECT_EQ(version, 500);
  EXPECT_GT(version, 299);  // the threshold for sharing mode deny none
}

TEST(ConsoleServicesTest, DetectVideoReportsTheTerminal) {
  struct Case {
    int terminal_rows;
    bool colour;
    int16_t rows;
    int16_t mode;
    uint16_t flags;
  };
  constexpr Case kCases[] = {
      {25, true, 25, 3, 0x80},
      {25, false, 25, 7, 0x00},
      {43, true, 43, 3, 0x80},
      {50, false, 50, 7, 0x00},
      {24, true, 24, 3, 0x80},
      {0, true, 25, 3, 0x80},   // the terminal cannot tell
      {0, false, 25, 7, 0x00},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.terminal_rows << " rows, colour "
                                      << c.colour);
    test::FakeTerminal terminal;
    terminal.rows = c.terminal_rows;
    terminal.colour = c.colour;
    // The outputs start at values no case expects, so a matching result must have been written by
    // the call. ega_memory works the other way round: its 1234 has to survive.
    int16_t mode = -1;
    int16_t columns = -1;
    int16_t rows = -1;
    int16_t ega_memory = 1234;
    uint16_t flags = 0xFFFF;
    DetectVideo(terminal, mode, columns, rows, ega_memory, flags);
    // A terminal reporting 0 rows counts as 25, while 24 is passed on as it is.
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(flags & kVideoFlagHercules, 0);
    EXPECT_EQ(ega_memory, 1234);  // no EGA answers on the host
  }
}

}  // namespace
}  // namespace passon
