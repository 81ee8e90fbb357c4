// Fuzzes the line input's editor and its field rule with any bytes.
//
// The input is a key sequence: byte 0 and the byte after it are a special
// key with that scan code (0 and 0 an empty key text), any other byte the
// key that gives it. The keys go through the editor from an empty line in
// overwrite mode; after each key the line is at most 255 bytes with the
// cursor inside it, and the key did what its kind allows. Enter and Ctrl+C
// end a line, which goes through the field rule, and typing starts afresh.
// The whole input, taken as one typed line, goes through the field rule too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_text.h"
#include "console/line_editor.h"
#include "console/line_field.h"
#include "fuzz_check.h"

namespace kelvo::fuzz {
namespace {

constexpr size_t kLongestLine = 255;

// What a key may do to the line.
enum class KeyKind {
  kOther,        // typing, Tab and refused keys: no rule beyond the bounds
  kRight,        // one byte on, adding a blank at the end
  kMove,         // moves the cursor or changes nothing: the text stays
  kWordLeft,     // moves the cursor back, the text stays
  kWordRight,    // moves the cursor on, the text stays
  kToggle,       // Ins: the text stays, the mode switches
  kShorten,      // Backspace, Del: one byte fewer at most
  kDeleteToEnd,  // the text is cut at the cursor
  kErase,        // the line is emptied
  kEnter,
  kBreak,
};

// The kind of the key that gives byte b.
KeyKind ByteKind(uint8_t b) {
  switch (b) {
    case 2:
      return KeyKind::kWordLeft;
    case 3:
      return KeyKind::kBreak;
    case 5:
      return KeyKind::kDeleteToEnd;
    case 6:
      return KeyKind::kWordRight;
    case 8:
      return KeyKind::kShorten;
    case 10:
    case 11:
    case 14:
    case 29:
      return KeyKind::kMove;
    case 13:
      return KeyKind::kEnter;
    case 18:
      return KeyKind::kToggle;
    case 21:
    case 27:
      return KeyKind::kErase;
    case 28:
      return KeyKind::kRight;
    default:
      return KeyKind::kOther;
  }
}

// The kind of the special key with scan code.
KeyKind ScanKind(uint8_t code) {
  if ((code >= scan::kF1 && code <= scan::kF10) || code == scan::kF11 || code == scan::kF12) {
    return KeyKind::kMove;
  }
  switch (code) {
    case scan::kLeft:
    case scan::kHome:
    case scan::kEnd:
      return KeyKind::kMove;
    case scan::kRight:
      return KeyKind::kRight;
    case scan::kCtrlLeft:
      return KeyKind::kWordLeft;
    case scan::kCtrlRight:
      return KeyKind::kWordRight;
    case scan::kInsert:
      return KeyKind::kToggle;
    case scan::kDelete:
      return KeyKind::kShorten;
    case scan::kCtrlEnd:
      return KeyKind::kDeleteToEnd;
    default:
      return KeyKind::kOther;
  }
}

KeyKind KindOf(const KeyText& key) {
  if (key.size() == 1) return ByteKind(static_cast<uint8_t>(key[0]));
  if (key.size() == 2) return ScanKind(static_cast<uint8_t>(key[1]));
  return KeyKind::kOther;
}

// True for the keys that leave insert mode.
bool LeavesInsert(const KeyText& key, KeyKind kind) {
  if (key.size() == 2 && key[1] >= static_cast<char>(scan::kF1) &&
      key[1] <= static_cast<char>(scan::kF10)) {
    return false;
  }
  if (key == SpecialKey(scan::kF11) || key == SpecialKey(scan::kF12)) return false;
  switch (kind) {
    case KeyKind::kMove:
    case KeyKind::kRight:
    case KeyKind::kWordLeft:
    case KeyKind::kWordRight:
    case KeyKind::kDeleteToEnd:
    case KeyKind::kErase:
    case KeyKind::kEnter:
    case KeyKind::kBreak:
      return true;
    default:
      return false;
  }
}

// Checks what one key did to the line.
void CheckKey(const LineState& before, const KeyText& key, const EditResult& result) {
  const LineState& after = result.state;
  const auto fail = [&](const char* what) {
    Fail(Describe(what, ": ", before, " + ", DescribeKey(key), " -> ", result));
  };
  if (after.text.size() > kLongestLine) fail("the line grew beyond 255 bytes");
  if (after.cursor > after.text.size()) fail("the cursor left the line");

  const KeyKind kind = KindOf(key);
  if ((result.effect == EditEffect::kDone) != (kind == KeyKind::kEnter)) fail("done without Enter");
  if ((result.effect == EditEffect::kBreak) != (kind == KeyKind::kBreak)) fail("break without ^C");
  if (LeavesInsert(key, kind) && after.mode != EditMode::kOverwrite) fail("insert mode kept");
  if (kind != KeyKind::kToggle && !LeavesInsert(key, kind) && after.mode != before.mode) {
    fail("the mode changed");
  }
  switch (kind) {
    case KeyKind::kMove:
    case KeyKind::kEnter:
      if (after.text != before.text) fail("a move changed the text");
      break;
    case KeyKind::kRight:
      if (result.effect == EditEffect::kBell) {
        if (before.text.size() < kLongestLine || before.cursor < before.text.size()) {
          fail("Right refused with room");
        }
        if (after.text != before.text || after.cursor != before.cursor)
          fail("a refused Right moved");
      } else if (after.cursor != before.cursor + 1 ||
                 after.text !=
                     (before.cursor < before.text.size() ? before.text : before.text + ' ')) {
        fail("Right did not move one byte on");
      }
      break;
    case KeyKind::kWordLeft:
      if (after.text != before.text || after.cursor > before.cursor) fail("word left went wrong");
      break;
    case KeyKind::kWordRight:
      if (after.text != before.text || after.cursor < before.cursor) fail("word right went wrong");
      break;
    case KeyKind::kToggle:
      if (after.text != before.text || after.cursor != before.cursor || after.mode == before.mode) {
        fail("Ins did more than switch the mode");
      }
      break;
    case KeyKind::kShorten:
      if (after.text.size() + 1 < before.text.size() || after.text.size() > before.text.size()) {
        fail("a delete removed other than one byte at most");
      }
      break;
    case KeyKind::kDeleteToEnd:
      if (after.text != before.text.substr(0, before.cursor) || after.cursor != before.cursor) {
        fail("Ctrl+End did not cut the line at the cursor");
      }
      break;
    case KeyKind::kErase:
      if (!after.text.empty() || after.cursor != 0) fail("Esc did not erase the line");
      break;
    case KeyKind::kBreak:
      if (after.text != before.text || after.cursor != after.text.size()) {
        fail("Ctrl+C did not move to the end of the text");
      }
      break;
    case KeyKind::kOther:
      break;
  }
  const bool typed_byte =
      key.size() == 1 && kind == KeyKind::kOther && static_cast<uint8_t>(key[0]) >= 32;
  if (typed_byte) {
    const bool replaces = before.mode == EditMode::kOverwrite && before.cursor < before.text.size();
    if (result.effect == EditEffect::kBell) {
      if (replaces || before.text.size() < kLongestLine) fail("a character refused with room");
      if (after != before) fail("a refused character changed the line");
    } else {
      std::string text = before.text;
      if (replaces) {
        text[before.cursor] = key[0];
      } else {
        text.insert(before.cursor, 1, key[0]);
      }
      if (after.text != text || after.cursor != before.cursor + 1) fail("typing went wrong");
    }
  }
}

// Checks the field rule on line, by properties that any correct reading has.
void CheckField(std::string_view line) {
  const std::optional<std::string> field = ReadField(line);
  const size_t start = std::min(line.find_first_not_of(" \t"), line.size());
  const std::string_view rest = line.substr(start);
  const auto fail = [&](const char* what) {
    Fail(Describe(what, ": \"", Printable(line), "\" -> ",
                  field ? "\"" + Printable(*field) + "\"" : std::string("rejected")));
  };
  if (ReadField(std::string(" \t") + std::string(line)) != field) fail("leading blanks mattered");
  if (field && field->size() > line.size()) fail("a field longer than its line");
  // A line without double quotes, typed between two, comes back whole.
  if (line.find('"') == std::string_view::npos &&
      ReadField("\"" + std::string(line) + "\"") != std::string(line)) {
    fail("a quoted line did not come back whole");
  }
  if (!rest.empty() && rest.front() == '"') {
    const size_t close = rest.find('"', 1);
    const std::string_view inside =
        rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1);
    const bool only_blanks_after = close == std::string_view::npos ||
                                   rest.find_first_not_of(' ', close + 1) == std::string_view::npos;
    if (field.has_value() != only_blanks_after) fail("a quoted field accepted or rejected wrongly");
    if (field && *field != inside) fail("a quoted field is not what stands inside its quotes");
    return;
  }
  const bool has_comma = rest.find(',') != std::string_view::npos;
  if (field.has_value() == has_comma) fail("a plain field accepted or rejected wrongly");
  if (!field) return;
  const size_t last = rest.find_last_not_of(' ');
  const std::string_view trimmed = rest.substr(0, last == rest.npos ? 0 : last + 1);
  if (*field != trimmed) fail("a plain field is not its line without outer blanks");
}

}  // namespace
}  // namespace kelvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  LineState line;
  for (size_t i = 0; i < size; ++i) {
    KeyText key = CharKey(data[i]);
    if (data[i] == 0) {
      const uint8_t code = i + 1 < size ? data[++i] : 0;
      key = code == 0 ? KeyText{} : SpecialKey(code);
    }
    const EditResult result = EditLine(line, key);
    fuzz::CheckKey(line, key, result);
    line = result.state;
    if (result.effect == EditEffect::kDone || result.effect == EditEffect::kBreak) {
      fuzz::CheckField(line.text);
      line = LineState{};
    }
  }
  fuzz::CheckField(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
