/*
 * Keeps the text screen as one row-major array of cells and applies cursor moves, colours, text
 * and scrolling to it. Write stores bytes in the current colour and calls LineEnd to wrap, which
 * scrolls the window when the cursor is on its last row. Positions are clamped on the way in, so
 * the array is not indexed outside its bounds.
 */
#include "platform/cell_screen.h"

#include <algorithm>

namespace passon {

CellScreen::CellScreen(int rows)
    : rows_(std::max(rows, kMinRows)),
      cells_(static_cast<size_t>(rows_) * kColumns),
      window_bottom_(rows_) {}

void CellScreen::Resize(int rows) {
  rows = std::max(rows, kMinRows);
  if (rows == rows_) return;
  // The width is fixed, so kept rows stay where they are; rows are added or cut at the bottom.
  cells_.resize(static_cast<size_t>(rows) * kColumns);
  // Must be worked out before rows_ changes: a window over the whole screen follows the new size,
  // while a smaller one is only cut to fit.
  bool whole = window_top_ == 1 && window_bottom_ == rows_;
  rows_ = rows;
  if (whole || window_bottom_ > rows_) window_bottom_ = rows_;
  if (window_top_ > window_bottom_) window_top_ = 1;
  row_ = std::min(row_, rows_);
  ++generation_;
}

Cell& CellScreen::CellAt(int row, int col) {
  return cells_[static_cast<size_t>(row - 1) * kColumns + (col - 1)];
}

std::string CellScreen::RowText(int row) const { return Text(row, 1, kColumns); }

std::string CellScreen::Text(int row, int first_col, int last_col) const {
  std::string out;
  for (int c = std::max(first_col, 1); c <= std::min(last_col, kColumns); ++c) {
    out.push_back(static_cast<char>(At(row, c).ch));
  }
  return out;
}

void CellScreen::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, rows_);
  // Clamped against the new top, so the window has at least one row: 5 and 3 give row 5 alone.
  bottom = std::clamp(bottom, top, rows_);
  window_top_ = top;
  window_bottom_ = bottom;
  row_ = top;
  col_ = 1;
}

void CellScreen::ResetWindow() { SetWindow(1, rows_); }

void CellScreen::ClearWindow() {
  for (int r = window_top_; r <= window_bottom_; ++r) {
    for (int c = 1; c <= kColumns; ++c) CellAt(r, c) = Cell{' ', fg_, bg_};
  }
  row_ = window_top_;
  col_ = 1;
  ++generation_;
}

void CellScreen::MoveTo(int row, int col) {
  row_ = std::clamp(row, 1, rows_);
  col_ = std::clamp(col, 1, kColumns);
}

void CellScreen::MoveToColumn(int col) { col_ = std::clamp(col, 1, kColumns); }

void CellScreen::SetColour(int foreground, int background) {
  fg_ = static_cast<uint8_t>(foreground & 0x1F);
  bg_ = static_cast<uint8_t>(background & 0x0F);
}

void CellScreen::ScrollWindow() {
  for (int r = window_top_; r < window_bottom_; ++r) {
    for (int c = 1; c <= kColumns; ++c) CellAt(r, c) = CellAt(r + 1, c);
  }
  for (int c = 1; c <= kColumns; ++c) CellAt(window_bottom_, c) = Cell{' ', fg_, bg_};
}

void CellScreen::LineEnd() {
  col_ = 1;
  // A cursor below the window is brought back to its last row without scrolling.
  if (row_ >= window_bottom_) {
    if (row_ == window_bottom_) ScrollWindow();
    row_ = std::min(row_, window_bottom_);
    if (row_ < window_top_) row_ = window_top_;
  } else {
    ++row_;
  }
  ++generation_;
}

void CellScreen::Write(std::string_view bytes) {
  for (char ch : bytes) {
    // Wrapping waits for the next byte, so 80 bytes written from column 1 fill the last row
    // without scrolling it away.
    if (col_ > kColumns) LineEnd();
    CellAt(row_, col_) = Cell{static_cast<uint8_t>(ch), fg_, bg_};
    ++col_;
  }
  if (col_ > kColumns) {
    // The cursor parks past the last column; the next byte wraps.
    col_ = kColumns + 1;
  }
  ++generation_;
}

}  // namespace passon
