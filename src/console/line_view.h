// The line being typed, as the screen shows it. The line starts where the
// screen's cursor stood when the view was made and runs on like output:
// it wraps at the right edge and, past the bottom of the scrolling area,
// scrolls the area up. The view remembers where each of its bytes went and
// moves those places up with every scroll it causes, so that a later edit
// rewrites the right cells; bytes scrolled off the top (rows below 1) are
// remembered but not drawn. It works on the cells only.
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

 private:
  struct Place {
    int row;     // may be below 1 once scrolled off the top
    int column;  // 1 to columns + 1 (only the place after a full line)
  };

  // The place right after the last byte shown, or the start.
  Place End() const;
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
};

}  // namespace kelvo
