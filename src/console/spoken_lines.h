// The lines the console writes, as a screen reader should hear them: from
// the successive states of the cells that a display is shown, each line of
// text once, when it is finished (the cursor has left it), or as far as it
// is written when the program waits for the player (a prompt, the digits of
// a try). What a line gains later (the answer after a try's digits) comes
// as the rest of that line. Blanked and scrolled rows say nothing; frames
// and blocks (the line-drawing glyphs) are read as blanks.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kelvo {

class TextScreen;

// One piece of the reading: a new line, or the rest of the last one.
struct SpokenLine {
  std::string text;        // UTF-8, without the blanks at its end
  bool continues = false;  // adds to the last line rather than starting one
  bool operator==(const SpokenLine&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SpokenLine& line);

class SpokenLines {
 public:
  // Takes the screen as a display is shown it, with its changes not yet
  // forgotten; appends to out the lines that the cursor has left.
  void Update(const TextScreen& screen, std::vector<SpokenLine>& out);
  // The program waits for the player: appends to out the line at the
  // cursor as far as it is written, and any other line not yet said.
  void Flush(std::vector<SpokenLine>& out);

 private:
  // Says row (1-based) as it stands, or the part of it after what was said.
  void Say(int row, std::vector<SpokenLine>& out);

  struct Row {
    std::string bytes;    // its glyphs, as last shown
    bool unsaid = false;  // it changed since it was last said
  };
  std::vector<Row> rows_;
  int cursor_row_ = 1;
  int said_row_ = 0;  // the row last said, 0 when it is gone
  std::string said_;  // its bytes as they were said
};

}  // namespace kelvo
