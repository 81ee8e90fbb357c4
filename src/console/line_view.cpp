// The typed line on the cells. Rows and columns are 1-based as on the
// screen; the scrolling area is rows 1 to rows - 1 and the bottom row never
// moves.
#include "console/line_view.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace kelvo {

LineView::LineView(TextScreen& screen)
    : screen_(screen), start_{screen.cursor_row(), screen.cursor_column()} {}

void LineView::Show(std::string_view text, size_t cursor) {
  assert(cursor <= text.size());
  Redraw(text);
  PlaceCursor(cursor < places_.size() ? places_[cursor] : NextPlace());
}

void LineView::Finish(std::string_view text) {
  Redraw(text);
  const Place end = End();
  if (end.column > screen_.columns()) {
    PlaceCursor(NextPlace());  // a full row: the next line is already the one after
    return;
  }
  PlaceCursor(end);
  screen_.NextLine();
}

void LineView::Redraw(std::string_view text) {
  const size_t kept = std::min(text.size(), places_.size());
  for (size_t i = 0; i < kept; ++i) Draw(places_[i], text[i]);
  for (size_t i = kept; i < places_.size(); ++i) Draw(places_[i], ' ');
  places_.resize(kept);
  for (size_t i = kept; i < text.size(); ++i) Append(text[i]);
}

LineView::Place LineView::End() const {
  if (places_.empty()) return start_;
  return {places_.back().row, places_.back().column + 1};
}

LineView::Place LineView::NextPlace() {
  Place place = End();
  if (place.column <= screen_.columns()) return place;
  if (wrapped_length_ == places_.size()) return wrapped_;
  if (place.row >= screen_.rows() - 1) {
    // The next line from the bottom of the area, or from the bottom row,
    // is row rows - 1 of an area that has just scrolled.
    screen_.MoveCursor(place.row, place.column);
    screen_.NextLine();
    ScrolledUp();
    place = {screen_.cursor_row(), 1};
  } else {
    place = {place.row + 1, 1};
  }
  wrapped_ = place;
  wrapped_length_ = places_.size();
  return place;
}

void LineView::Draw(Place place, char byte) {
  if (place.row < 1) return;
  screen_.MoveCursor(place.row, place.column);
  screen_.PutGlyph(static_cast<uint8_t>(byte));
}

void LineView::Append(char byte) {
  const Place place = NextPlace();
  places_.push_back(place);
  Draw(place, byte);
}

void LineView::ScrolledUp() {
  const int bottom_of_area = screen_.rows() - 1;
  if (start_.row <= bottom_of_area) --start_.row;
  if (wrapped_.row <= bottom_of_area) --wrapped_.row;
  for (Place& place : places_) {
    if (place.row <= bottom_of_area) --place.row;
  }
}

void LineView::PlaceCursor(Place place) {
  // A cursor on a byte that has scrolled off the top waits on the top row.
  screen_.MoveCursor(std::max(place.row, 1), place.column);
}

}  // namespace kelvo
