// The line being typed, as the screen shows it. The line starts where the
// screen's cursor stood when the view was made and runs on like output:
// it wraps at the right edge and, past the bottom of the scrolling area,
// scrolls the area up. The view remembers where each of its bytes went and
// moves those places up with every scroll it causes, so that a later edit
// rewrites the right cells; bytes scrolled off the top (rows below 1) are
// remembered but not drawn. A line that fills its row to the last cell
// has the cursor wait at the start of the next line, where the next byte
// goes, the area scrolling for it then if need be. It works on the cells
// only.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "console/text_screen.h"

namespace kelvo {

class LineView {
 public:
  // A view of an empty line starting at the screen's cursor.
  explicit LineView(TextScreen& screen);

  // Shows text in place of what the view showed before, in the screen's
  // current colours, blanking the cells of bytes that are gone, and puts
  // the screen's cursor at position cursor of the text (0 to its length).
  void Show(std::string_view text, size_t cursor);
  // Shows text as the finished line and puts the screen's cursor at the
  // start of the line after it, as a newline after the text would.
  void Finish(std::string_view text);

 private:
  struct Place {
    int row;     // may be below 1 once scrolled off the top
    int column;  // 1 to columns + 1 (only the place after a full line)
  };

  // Draws text in place of what the view showed before.
  void Redraw(std::string_view text);
  // The place right after the last byte shown, or the start.
  Place End() const;
  // Where a byte after the last one goes: right after it, or, after a full
  // row, at the start of the next line, the area scrolling as output does.
  // Once found, that place holds until the line changes length.
  Place NextPlace();
  // Draws byte at place when it is on the screen.
  void Draw(Place place, char byte);
  // Adds byte after the last one, wrapping and scrolling as output does.
  void Append(char byte);
  // Moves every place in the scrolling area up one row.
  void ScrolledUp();
  void PlaceCursor(Place place);

  TextScreen& screen_;
  Place start_;
  std::vector<Place> places_;  // where each byte shown so far went
  // The start of the line after a full row, once NextPlace has made room
  // for it, and the length of the line then.
  Place wrapped_{0, 0};
  size_t wrapped_length_ = static_cast<size_t>(-1);
};

}  // namespace kelvo
