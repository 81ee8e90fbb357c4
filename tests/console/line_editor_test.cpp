// The editing keys of the line input, without a screen: each case starts
// from a line, types a sequence of keys and checks the line, the cursor, the
// mode and what the last key asked the caller to do.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Special keys are texts of two bytes that begin with a zero byte. Keys relies on that form to
// tell them from typed text.
const KeyText kLeft = SpecialKey(scan::kLeft);
const KeyText kRight = SpecialKey(scan::kRight);
const KeyText kHome = SpecialKey(scan::kHome);
const KeyText kEnd = SpecialKey(scan::kEnd);
const KeyText kDel = SpecialKey(scan::kDelete);
const KeyText kIns = SpecialKey(scan::kInsert);
const KeyText kWordLeft = SpecialKey(scan::kCtrlLeft);
const KeyText kWordRight = SpecialKey(scan::kCtrlRight);
const KeyText kCtrlEnd = SpecialKey(scan::kCtrlEnd);

// Short names for the cases below. A start state written as {} is an empty line with the cursor at
// 0 in overwrite mode.
constexpr auto kOver = EditMode::kOverwrite;
constexpr auto kIn = EditMode::kInsert;

// A key sequence: a special key stays one key, any other text is one key
// per byte.
std::vector<KeyText> Keys(std::initializer_list<KeyText> parts) {
  std::vector<KeyText> keys;
  for (const KeyText& part : parts) {
    // Both conditions matter: "ab" also has two bytes but is two keys, and a single zero byte is
    // an ordinary key of one byte.
    if (part.size() == 2 && part[0] == '\0') {
      keys.push_back(part);
    } else {
      // Splitting goes by byte, not by character, so "\xFF" is one key and "\x1D\x1D" is the same
      // key pressed twice.
      for (char c : part) keys.push_back(KeyText(1, c));
    }
  }
  return keys;
}

// The result of the last of keys typed from start (start itself for none).
EditResult Type(LineState state, const std::vector<KeyText>& keys) {
  EditResult result{state, EditEffect::kNone};
  // The state passes from key to key, but each result replaces the effect before it. A bell rung
  // by an earlier key is therefore not seen; to test an effect, make its key the last.
  for (const KeyText& key : keys) result = EditLine(result.state, key);
  return result;
}

// The cursor in start and expected is a byte offset from 0 to the length of the line, where the
// length means just after the last byte. Rows that leave out effect expect kNone.
struct Case {
  const char* what;
  LineState start;
  std::vector<KeyText> keys;
  LineState expected;
  EditEffect effect = EditEffect::kNone;
};

// Line, cursor, mode and effect are compared together. A failing row does not stop the loop, and
// the trace tells which row it was.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Type(c.start, c.keys), (EditResult{c.expected, c.effect}));
  }
}

// At offset 0 of "abc" an overwriting X gives "Xbc", while at offset 3 there is nothing to replace
// and the line grows. Inserting XY at 1 moves "bc" right and leaves the cursor at 3, after the new
// bytes.
TEST(LineEditorTest, CharacterKeysReplaceInOverwriteModeAndInsertInInsertMode) {
  Check({
      {"typing appends", {}, Keys({"abc"}), {"abc", 3, kOver}},
      {"overwrite replaces", {"abc", 0, kOver}, Keys({"X"}), {"Xbc", 1, kOver}},
      {"overwrite at the end adds", {"abc", 3, kOver}, Keys({"d"}), {"abcd", 4, kOver}},
      {"insert pushes right", {"abc", 1, kIn}, Keys({"XY"}), {"aXYbc", 3, kIn}},
      {"blank and byte 255", {}, Keys({" \xFF"}), {" \xFF", 2, kOver}},
      {"the unused control codes are characters",
       {},
       Keys({"\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A"}),
       {"\x01\x04\x0F\x10\x11\x13\x16\x17\x18\x19\x1A", 11, kOver}},
  });
}

// TypeCharacter takes a glyph's byte, EditLine takes a key, and the same number can mean different
// things to them: 21 given here adds "\x15" to the line, while the key "\x15" erases it. Callers
// must keep the two kinds of input apart.
TEST(LineEditorTest, ATypedCharacterGoesIntoTheLineWhateverItsByte) {
  const std::string full(255, 'w');
  const struct {
    const char* what;
    LineState start;
    uint8_t glyph;
    EditResult expected;
  } cases[] = {
      {"section sign, the byte of Ctrl+U", {"ab", 2, kOver}, 21, {{"ab\x15", 3, kOver}}},
      {"heart, the byte of Ctrl+C", {"ab", 1, kOver}, 3, {{"a\x03", 2, kOver}}},
      {"smiling face, byte 1", {}, 1, {{"\x01", 1, kOver}}},
      {"left arrow, the byte of Esc", {"ab", 2, kIn}, 27, {{"ab\x1b", 3, kIn}}},
      {"inverse bullet, the byte of Backspace", {"ab", 1, kIn}, 8, {{"a\bb", 2, kIn}}},
      {"pilcrow, the byte of Ctrl+T", {}, 20, {{"\x14", 1, kOver}}},
      {"house, byte 127", {"ab", 2, kOver}, 127, {{"ab\x7f", 3, kOver}}},
      {"a letter", {"ab", 0, kOver}, 'X', {{"Xb", 1, kOver}}},
      {"a full line takes none", {full, 255, kOver}, 21, {{full, 255, kOver}, EditEffect::kBell}},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeCharacter(c.start, c.glyph), c.expected) << c.what;
}

TEST(LineEditorTest, ATypedCharacterWhoseByteActsWhenWrittenIsRefused) {
  // • ○ ◙ ♂ ♀ ♪ ∟ ↔ ▲ ▼: written back on the board, these bytes would ring,
  // move the cursor or clear the screen instead of showing.
  const LineState start{"ab", 1, kIn};
  // The start is in insert mode with the cursor inside the line, so a refusal that moved the
  // cursor or changed the mode would show up as well.
  for (uint8_t glyph : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) {
    EXPECT_EQ(TypeCharacter(start, glyph), (EditResult{start, EditEffect::kBell}))
        << "byte " << int{glyph};
  }
  // Their neighbours are glyphs like any other.
  for (uint8_t glyph : {6, 8, 14, 27, 32}) {
    // The effect is enough here, since the resulting line differs for each glyph; the test above
    // checks the full result for 8 and 27.
    EXPECT_EQ(TypeCharacter(start, glyph).effect, EditEffect::kNone) << "byte " << int{glyph};
  }
}

// Backspace at offset 2 removes the byte at 1 and steps back; at offset 0 it acts like Del. With
// nothing to delete, both keep quiet instead of ringing. They also keep insert mode, whereas
// Ctrl+End and Esc go back to overwrite.
TEST(LineEditorTest, DeletingKeys) {
  Check({
      {"backspace deletes before the cursor", {"abc", 2, kOver}, Keys({"\b"}), {"ac", 1, kOver}},
      {"backspace at the start deletes under the cursor",
       {"abc", 0, kOver},
       Keys({"\b"}),
       {"bc", 0, kOver}},
      {"backspace on an empty line", {}, Keys({"\b"}), {"", 0, kOver}},
      {"backspace keeps insert mode", {"abc", 3, kIn}, Keys({"\b"}), {"ab", 2, kIn}},
      {"del deletes under the cursor", {"abc", 1, kIn}, Keys({kDel}), {"ac", 1, kIn}},
      {"del at the end", {"abc", 3, kOver}, Keys({kDel}), {"abc", 3, kOver}},
      {"ctrl+end deletes to the end", {"abcdef", 2, kIn}, Keys({kCtrlEnd}), {"ab", 2, kOver}},
      {"ctrl+e", {"abcdef", 0, kOver}, Keys({"\x05"}), {"", 0, kOver}},
      {"esc erases the line", {"abc", 1, kIn}, Keys({"\x1B"}), {"", 0, kOver}},
      {"ctrl+u", {"abc", 3, kOver}, Keys({"\x15"}), {"", 0, kOver}},
  });
}

// Right can lengthen the line: from offset 0 of "ab", three presses go to 1, then 2, then add a
// blank and stop at 3. Left at offset 0 stays there without a bell.
TEST(LineEditorTest, MovingKeysLeaveInsertMode) {
  Check({
      {"left", {"abc", 2, kIn}, Keys({kLeft}), {"abc", 1, kOver}},
      {"left at the start", {"abc", 0, kOver}, Keys({kLeft}), {"abc", 0, kOver}},
      {"ctrl+]", {"abc", 3, kOver}, Keys({"\x1D\x1D"}), {"abc", 1, kOver}},
      {"right", {"abc", 1, kIn}, Keys({kRight}), {"abc", 2, kOver}},
      {"right at the end adds a blank", {"ab", 2, kOver}, Keys({kRight}), {"ab ", 3, kOver}},
      {"ctrl+backslash", {"ab", 0, kOver}, Keys({"\x1C\x1C\x1C"}), {"ab ", 3, kOver}},
      {"home", {"abc", 2, kIn}, Keys({kHome}), {"abc", 0, kOver}},
      {"ctrl+k", {"abc", 2, kOver}, Keys({"\x0B"}), {"abc", 0, kOver}},
      {"end", {"abc", 0, kIn}, Keys({kEnd}), {"abc", 3, kOver}},
      {"ctrl+n", {"abc", 0, kOver}, Keys({"\x0E"}), {"abc", 3, kOver}},
      {"ctrl+j does nothing else", {"abc", 1, kIn}, Keys({"\n"}), {"abc", 1, kOver}},
  });
}

TEST(LineEditorTest, WordKeysStopAtTheStartsOfRunsOfDigitsAndLetters) {
  const std::string line = "ab  c9-Ef";  // words at 0, 4 and 7
  // Letters and digits form one run, so "c9" is a single word and '-' ends it. Ctrl+Left inside a
  // word first goes to the start of that word, from 5 to 4. In the last row the text is split in
  // two because a hex escape takes in every hex digit that follows, and the 'b' would become part
  // of it.
  Check({
      {"ctrl+left from the end", {line, 9, kIn}, Keys({kWordLeft}), {line, 7, kOver}},
      {"ctrl+left twice", {line, 9, kOver}, Keys({kWordLeft, kWordLeft}), {line, 4, kOver}},
      {"ctrl+left inside a word", {line, 5, kOver}, Keys({kWordLeft}), {line, 4, kOver}},
      {"ctrl+left from blanks", {line, 3, kOver}, Keys({kWordLeft}), {line, 0, kOver}},
      {"ctrl+left at the start", {line, 0, kOver}, Keys({"\x02"}), {line, 0, kOver}},
      {"ctrl+right from the start", {line, 0, kIn}, Keys({kWordRight}), {line, 4, kOver}},
      {"ctrl+right from blanks", {line, 2, kOver}, Keys({kWordRight}), {line, 4, kOver}},
      {"ctrl+right in the last word goes to the end",
       {line, 7, kOver},
       Keys({"\x06"}),
       {line, 9, kOver}},
      {"accented letters are not word bytes",
       {"a\x82"
        "b",
        3, kOver},
       Keys({kWordLeft}),
       {"a\x82"
        "b",
        2, kOver}},
  });
}

// From offset 3 a tab writes five blanks and stops at 8; from 8 it goes on to 16, so a tab always
// moves. In overwrite mode at offset 1 it blanks seven bytes and the ten-byte line keeps its
// length. Insert mode stays on after a tab.
TEST(LineEditorTest, TabBlanksToTheNextMultipleOfEight) {
  Check({
      {"from the start", {}, Keys({"\t"}), {std::string(8, ' '), 8, kOver}},
      {"after three bytes", {"abc", 3, kOver}, Keys({"\t"}), {"abc     ", 8, kOver}},
      {"on a multiple of eight",
       {"abcdefgh", 8, kOver},
       Keys({"\t"}),
       {"abcdefgh        ", 16, kOver}},
      {"overwrite blanks what is there",
       {"abcdefghij", 1, kOver},
       Keys({"\t"}),
       {"a       ij", 8, kOver}},
      {"insert pushes the line right", {"ab", 0, kIn}, Keys({"\t"}), {"        ab", 8, kIn}},
  });
}

TEST(LineEditorTest, InsToggles) {
  Check({
      {"ins", {"ab", 1, kOver}, Keys({kIns}), {"ab", 1, kIn}},
      {"ins twice", {"ab", 1, kOver}, Keys({kIns, kIns}), {"ab", 1, kOver}},
      {"ctrl+r", {"ab", 1, kIn}, Keys({"\x12"}), {"ab", 1, kOver}},
  });
}

// The ending key itself never joins the line, and both keys return to overwrite mode. Enter leaves
// the cursor where it was, while Ctrl+C moves it from 1 to 3, which lets the caller write on after
// the typed text.
TEST(LineEditorTest, EnterAndCtrlCEndTheTyping) {
  Check({
      {"enter", {"ab", 1, kIn}, Keys({"\r"}), {"ab", 1, kOver}, EditEffect::kDone},
      {"ctrl+c puts the cursor at the end",
       {"abc", 1, kIn},
       Keys({"\x03"}),
       {"abc", 3, kOver},
       EditEffect::kBreak},
  });
}

TEST(LineEditorTest, FunctionKeysAndCtrlTDoNothing) {
  for (const KeyText& key : {SpecialKey(59), SpecialKey(63), SpecialKey(68), SpecialKey(133),
                             SpecialKey(134), KeyText("\x14")}) {
    SCOPED_TRACE(DescribeKey(key));
    // Starting in insert mode shows that these keys, unlike the moving keys, do not even switch
    // back to overwrite.
    EXPECT_EQ(EditLine({"ab", 1, kIn}, key), (EditResult{{"ab", 1, kIn}, EditEffect::kNone}));
  }
}

TEST(LineEditorTest, OtherKeysRingTheBellAndChangeNothing) {
  // The zero byte is built with a count because a text made from a literal would end before it and
  // be empty.
  for (const KeyText& key :
       {SpecialKey(scan::kUp), SpecialKey(scan::kDown), SpecialKey(scan::kCtrlHome),
        SpecialKey(scan::kPageUp), SpecialKey(16) /* Alt+Q */, SpecialKey(50) /* Alt+M */,
        SpecialKey(3), KeyText("\x07"), KeyText("\x0C"), KeyText("\x1E"), KeyText("\x1F"),
        KeyText(1, '\0')}) {
    SCOPED_TRACE(DescribeKey(key));
    EXPECT_EQ(EditLine({"ab", 1, kIn}, key), (EditResult{{"ab", 1, kIn}, EditEffect::kBell}));
  }
}

// The limit applies to the length, so overwriting inside a full line still works while an insert
// is refused at any offset. A tab at 250 aims for 256: it writes the five blanks that fit, stops
// at 255 and also rings the bell. A tab at 240 reaches 248 quietly. Right at the end of a full
// line rings, yet still leaves insert mode.
TEST(LineEditorTest, ALineNeverGrowsBeyond255Bytes) {
  const std::string full(255, 'n');
  const std::string almost(254, 'n');
  const std::string blanks_to(8, ' ');
  Check({
      {"a character at the end",
       {full, 255, kOver},
       Keys({"x"}),
       {full, 255, kOver},
       EditEffect::kBell},
      {"a control character at the end",
       {full, 255, kOver},
       Keys({"\x01"}),
       {full, 255, kOver},
       EditEffect::kBell},
      {"an insert in the middle", {full, 10, kIn}, Keys({"x"}), {full, 10, kIn}, EditEffect::kBell},
      {"overwrite still replaces", {full, 0, kOver}, Keys({"x"}), {"x" + full.substr(1), 1, kOver}},
      {"the last byte goes in", {almost, 254, kOver}, Keys({"x"}), {almost + "x", 255, kOver}},
      {"right adds the last blank",
       {almost, 254, kOver},
       Keys({kRight}),
       {almost + " ", 255, kOver}},
      {"right at the end of a full line",
       {full, 255, kIn},
       Keys({kRight}),
       {full, 255, kOver},
       EditEffect::kBell},
      {"right inside a full line moves", {full, 3, kOver}, Keys({kRight}), {full, 4, kOver}},
      {"tab fills up to the limit",
       {std::string(250, 'n'), 250, kOver},
       Keys({"\t"}),
       {std::string(250, 'n') + "     ", 255, kOver},
       EditEffect::kBell},
      {"tab that fits just before the limit",
       {std::string(240, 'n'), 240, kOver},
       Keys({"\t"}),
       {std::string(240, 'n') + blanks_to, 248, kOver}},
      {"tab in overwrite mode inside a full line",
       {full, 250, kOver},
       Keys({"\t"}),
       {full.substr(0, 250) + "     ", 255, kOver},
       EditEffect::kBell},
      {"tab that replaces only",
       {full, 240, kOver},
       Keys({"\t"}),
       {full.substr(0, 240) + blanks_to + full.substr(248), 248, kOver}},
  });
}

}  // namespace
}  // namespace kelvo
