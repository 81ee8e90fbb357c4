// The reading of the screen. Rows are 1-based here as on the screen; rows_
// holds them from index 0.
#include "console/spoken_lines.h"

#include <algorithm>
#include <string_view>

#include "console/cp437.h"
#include "console/text_screen.h"

namespace kelvo {
namespace {

// The row's bytes as they are read: the frames' and blocks' glyphs (0xB0 to
// 0xDF) and byte 0 as blanks, without the blanks at the end.
std::string Readable(std::string_view bytes) {
  std::string text(bytes);
  for (char& c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == 0 || (byte >= 0xB0 && byte <= 0xDF)) c = ' ';
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const SpokenLine& line) {
  return os << (line.continues ? "+\"" : "\"") << line.text << '"';
}

void SpokenLines::Update(const TextScreen& screen, std::vector<SpokenLine>& out) {
  const auto rows = static_cast<size_t>(screen.rows());
  const auto columns = static_cast<size_t>(screen.columns());
  if (screen.all_changed() || rows_.size() != rows || rows_[0].bytes.size() != columns) {
    rows_.assign(rows, Row{std::string(columns, ' ')});
    said_row_ = 0;
  } else {
    for (int bottom : screen.scrolls()) {
      std::rotate(rows_.begin(), rows_.begin() + 1, rows_.begin() + bottom);
      rows_[static_cast<size_t>(bottom - 1)] = Row{std::string(columns, ' ')};
      if (said_row_ > 0 && said_row_ <= bottom) --said_row_;  // 0 once it leaves the top
    }
  }
  for (int row = 1; row <= screen.rows(); ++row) {
    Row& kept = rows_[static_cast<size_t>(row - 1)];
    std::string text = screen.RowText(row);
    if (text != kept.bytes) {
      kept.bytes = std::move(text);
      kept.unsaid = true;
      // What was said of the row is gone: the row is said anew.
      if (row == said_row_ && !Readable(kept.bytes).starts_with(said_)) said_row_ = 0;
    }
  }
  cursor_row_ = screen.cursor_row();
  for (int row = 1; row <= screen.rows(); ++row) {
    if (row != cursor_row_ && rows_[static_cast<size_t>(row - 1)].unsaid) Say(row, out);
  }
}

void SpokenLines::Flush(std::vector<SpokenLine>& out) {
  for (int row = 1; row <= static_cast<int>(rows_.size()); ++row) {
    if (rows_[static_cast<size_t>(row - 1)].unsaid) Say(row, out);
  }
}

void SpokenLines::Say(int row, std::vector<SpokenLine>& out) {
  Row& said = rows_[static_cast<size_t>(row - 1)];
  said.unsaid = false;
  std::string text = Readable(said.bytes);
  if (text.empty()) {
    if (said_row_ == row) said_row_ = 0;
    return;
  }
  if (said_row_ == row && text.starts_with(said_)) {
    if (text.size() > said_.size()) out.push_back({Cp437ToUtf8(text.substr(said_.size())), true});
  } else {
    out.push_back({Cp437ToUtf8(text.substr(text.find_first_not_of(' '))), false});
  }
  said_row_ = row;
  said_ = std::move(text);
}

}  // namespace kelvo
