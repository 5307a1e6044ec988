/*
 * Checks the text screen through what it reads back: writing moves the cursor, a line end on the
 * window's last row scrolls the window's rows alone, and clearing spares the rows outside it. Rows
 * and columns count from 1.
 */
#include "platform/cell_screen.h"

#include <gtest/gtest.h>

namespace passon {
namespace {

TEST(CellScreenTest, WriteAdvancesAndLineEndScrollsTheWindowOnly) {
  CellScreen s(25);
  s.SetWindow(1, 3);
  s.SetColour(14, 1);
  s.MoveTo(1, 1);
  s.Write("one");
  s.LineEnd();
  s.Write("two");
  s.LineEnd();
  s.Write("three");
  s.LineEnd();  // at the window's last row: rows 1..3 scroll up
  EXPECT_EQ(s.Text(1, 1, 3), "two");
  EXPECT_EQ(s.Text(2, 1, 5), "three");
  EXPECT_EQ(s.Text(3, 1, 5), "     ");
  EXPECT_EQ(s.cursor_row(), 3);
  EXPECT_EQ(s.cursor_col(), 1);
  EXPECT_EQ(s.At(2, 1).fg, 14);
  EXPECT_EQ(s.At(2, 1).bg, 1);
}

TEST(CellScreenTest, TextPastColumn80WrapsToTheNextRow) {
  CellScreen s;
  s.MoveTo(5, 79);
  s.Write("abc");
  // Columns 79 and 80 take "ab"; "c" goes on at row 6, column 1.
  EXPECT_EQ(s.Text(5, 79, 80), "ab");
  EXPECT_EQ(s.Text(6, 1, 1), "c");
}

TEST(CellScreenTest, ClearWindowUsesTheCurrentColourAndKeepsOtherRows) {
  CellScreen s;
  s.MoveTo(25, 1);
  s.Write("keep");
  s.SetWindow(1, 24);
  s.SetColour(11, 1);
  s.ClearWindow();
  EXPECT_EQ(s.At(24, 80).bg, 1);
  EXPECT_EQ(s.Text(25, 1, 4), "keep");
  EXPECT_EQ(s.cursor_row(), 1);
}

}  // namespace
}  // namespace passon
