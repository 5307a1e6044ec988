#ifndef PASSON_PLATFORM_CELL_SCREEN_H_
#define PASSON_PLATFORM_CELL_SCREEN_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

// One character cell of the PC text screen: a code page 437 byte and its
// colours (foreground 0..15, 16 and up for the blinking form; background
// 0..15).
struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool operator==(const Cell&) const = default;
};

// The text screen as the program sees it: 80 columns by at least 25 rows,
// rows and columns counted from 1, with a text window (the rows that output
// may use and that scroll), a cursor and a current colour. Both terminal
// renderers and the tests read this grid; nothing here touches the host.
class CellScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kMinRows = 25;

  explicit CellScreen(int rows = kMinRows);

  int rows() const { return rows_; }
  // Grows or shrinks the grid (never below kMinRows); kept cells stay.
  void Resize(int rows);

  const Cell& At(int row, int col) const {
    row = std::clamp(row, 1, rows_);
    col = std::clamp(col, 1, kColumns);
    return cells_[static_cast<size_t>(row - 1) * kColumns + (col - 1)];
  }
  // The 80 cells of one row (clamped to the grid), left to right.
  const Cell* RowCells(int row) const {
    return &cells_[static_cast<size_t>(std::clamp(row, 1, rows_) - 1) * kColumns];
  }
  // The bytes of one row, all 80 columns.
  std::string RowText(int row) const;
  // The bytes of columns first..last of one row.
  std::string Text(int row, int first_col, int last_col) const;

  // Restricts output and scrolling to rows top..bottom; ResetWindow makes
  // the whole screen the window again.
  void SetWindow(int top, int bottom);
  void ResetWindow();
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }

  // Fills the window with blanks in the current colour; cursor to its top left.
  void ClearWindow();

  void MoveTo(int row, int col);
  void MoveToColumn(int col);
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }

  // Foreground 0..31 (16 and up blink), background 0..15, taken as given.
  void SetColour(int foreground, int background);
  int foreground() const { return fg_; }
  int background() const { return bg_; }

  // Writes bytes at the cursor and advances it; past column 80 the text
  // wraps to the next row, scrolling the window at its last row.
  void Write(std::string_view bytes);
  // Moves to column 1 of the next row, scrolling the window at its last row.
  void LineEnd();

  // Raised on every change, so a renderer can tell when to redraw.
  uint64_t generation() const { return generation_; }

 private:
  Cell& CellAt(int row, int col);
  void ScrollWindow();

  int rows_;
  std::vector<Cell> cells_;
  int window_top_ = 1;
  int window_bottom_;
  int row_ = 1;
  int col_ = 1;
  uint8_t fg_ = 7;
  uint8_t bg_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_CELL_SCREEN_H_
