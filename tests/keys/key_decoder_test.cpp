// The key decoder: terminal byte sequences in, the program's key texts out.
// Each case lists the bytes a terminal sends and the keys they must give;
// the same tables are fed whole, split at every byte, and in two halves
// across reads, since a terminal's bytes may arrive in any pieces.
#include "keys/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using std::chrono::milliseconds;

// A readable list of key texts for failure messages.
std::string Describe(const std::vector<KeyText>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + DescribeKey(keys[i]);
  return out + "]";
}

// Drops the times and the character flags, for tests that care only about which keys came out and
// in what order.
std::vector<KeyText> Texts(const std::vector<KeyEvent>& events) {
  std::vector<KeyText> texts;
  for (const KeyEvent& event : events) texts.push_back(event.text);
  return texts;
}

// Feeds pieces at the same moment, then lets the escape delay pass.
std::vector<KeyText> Decode(KeyDecoder& decoder, const std::vector<std::string>& pieces) {
  // The decoder is the caller's, so a test can configure it first; whatever an earlier call left
  // in it carries over.
  std::vector<KeyEvent> out;
  for (const std::string& piece : pieces) decoder.Feed(piece, TimePoint{}, out);
  // One second is far beyond the default delay of 25 ms, so a lone Esc or an unfinished sequence
  // is given out here instead of staying pending.
  decoder.Expire(TimePoint{} + milliseconds(1000), out);
  return Texts(out);
}

// For bytes that arrive in a single read, with a fresh decoder at its default settings.
std::vector<KeyText> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  return Decode(decoder, {bytes});
}

// One row of the table. The name also becomes part of the test's name, so it must stay unique once
// its punctuation and blanks have turned into underscores.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<KeyText> keys;
};

// GoogleTest finds this overload by argument lookup and prints the short name, where it would
// otherwise dump the raw control bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// An empty text is still one key in the output: a row that expects kNoKey wants exactly one event,
// not none. It stands above kCases because the table copies it during static initialisation, which
// runs in the order of definition.
const KeyText kNoKey;  // a key that gives no code

// A special key is two characters, a NUL and then the scan code, so S(3) can never equal C(3).
KeyText S(uint8_t scan_code) {
  return SpecialKey(scan_code);
}
KeyText C(uint8_t byte) {
  return CharKey(byte);
}

// Hex escapes swallow every hex digit that follows, so literals such as Alt+a are split in two:
// "\x1ba" would be a single escape. The NUL row needs std::string(1, '\0') because a plain literal
// would end before it. Modifiers follow xterm, 1 plus a bit mask with Shift 1, Alt 2 and Ctrl 4:
// in "\x1b[21;5~" 21 selects F10 and 5 = 1 + 4 means Ctrl, hence 103 instead of the plain 68.
// Parameter 6 = 1 + 1 + 4 is Ctrl with Shift, and gives the same arrow code as Ctrl alone.
const std::vector<Case> kCases = {
    // Plain bytes.
    {"letter", "a", {C('a')}},
    {"digits typed fast", "123", {C('1'), C('2'), C('3')}},
    {"enter is carriage return", "\r", {C(13)}},
    {"ctrl j stays line feed", "\n", {C(10)}},
    {"tab", "\t", {C(9)}},
    {"backspace as del", "\x7f", {C(8)}},
    {"backspace as ctrl h", "\x08", {C(8)}},
    {"ctrl c is a byte", "\x03", {C(3)}},
    {"ctrl z and ctrl s are bytes", "\x1a\x13", {C(26), C(19)}},
    {"ctrl at gives the pc code", std::string(1, '\0'), {S(3)}},
    // xterm normal and application cursor keys.
    {"up csi", "\x1b[A", {S(scan::kUp)}},
    {"down csi", "\x1b[B", {S(scan::kDown)}},
    {"right csi", "\x1b[C", {S(scan::kRight)}},
    {"left csi", "\x1b[D", {S(scan::kLeft)}},
    {"up ss3", "\x1bOA", {S(scan::kUp)}},
    {"left ss3", "\x1bOD", {S(scan::kLeft)}},
    {"home csi", "\x1b[H", {S(scan::kHome)}},
    {"end csi", "\x1b[F", {S(scan::kEnd)}},
    {"home ss3", "\x1bOH", {S(scan::kHome)}},
    {"end ss3", "\x1bOF", {S(scan::kEnd)}},
    // VT220 editing keys.
    {"home tilde", "\x1b[1~", {S(scan::kHome)}},
    {"insert", "\x1b[2~", {S(scan::kInsert)}},
    {"delete", "\x1b[3~", {S(scan::kDelete)}},
    {"end tilde", "\x1b[4~", {S(scan::kEnd)}},
    {"page up", "\x1b[5~", {S(scan::kPageUp)}},
    {"page down", "\x1b[6~", {S(scan::kPageDown)}},
    {"rxvt home", "\x1b[7~", {S(scan::kHome)}},
    {"rxvt end", "\x1b[8~", {S(scan::kEnd)}},
    // Function keys.
    {"f1 ss3", "\x1bOP", {S(59)}},
    {"f2 ss3", "\x1bOQ", {S(60)}},
    {"f3 ss3", "\x1bOR", {S(61)}},
    {"f4 ss3", "\x1bOS", {S(62)}},
    {"f1 vt220", "\x1b[11~", {S(59)}},
    {"f4 vt220", "\x1b[14~", {S(62)}},
    {"f5", "\x1b[15~", {S(63)}},
    {"f6", "\x1b[17~", {S(64)}},
    {"f7", "\x1b[18~", {S(65)}},
    {"f8", "\x1b[19~", {S(66)}},
    {"f9", "\x1b[20~", {S(67)}},
    {"f10", "\x1b[21~", {S(68)}},
    {"f11", "\x1b[23~", {S(scan::kF11)}},
    {"f12", "\x1b[24~", {S(scan::kF12)}},
    {"linux console f1", "\x1b[[A", {S(59)}},
    {"linux console f5", "\x1b[[E", {S(63)}},
    {"shift f1 xterm", "\x1b[1;2P", {S(84)}},
    {"ctrl f10", "\x1b[21;5~", {S(103)}},
    {"alt f12", "\x1b[24;3~", {S(140)}},
    // Modifiers.
    {"ctrl left xterm", "\x1b[1;5D", {S(scan::kCtrlLeft)}},
    {"ctrl right xterm", "\x1b[1;5C", {S(scan::kCtrlRight)}},
    {"ctrl home xterm", "\x1b[1;5H", {S(scan::kCtrlHome)}},
    {"ctrl end xterm", "\x1b[1;5F", {S(scan::kCtrlEnd)}},
    {"ctrl shift left", "\x1b[1;6D", {S(scan::kCtrlLeft)}},
    {"shift left is left", "\x1b[1;2D", {S(scan::kLeft)}},
    {"ctrl left old xterm ss3", "\x1bO5D", {S(scan::kCtrlLeft)}},
    {"ctrl right rxvt", "\x1bOc", {S(scan::kCtrlRight)}},
    {"ctrl left rxvt", "\x1bOd", {S(scan::kCtrlLeft)}},
    {"ctrl home rxvt", "\x1b[7^", {S(scan::kCtrlHome)}},
    {"ctrl end rxvt", "\x1b[8^", {S(scan::kCtrlEnd)}},
    {"shift insert rxvt", "\x1b[2$", {S(scan::kInsert)}},
    {"shift tab", "\x1b[Z", {S(15)}},
    {"shift up rxvt is up", "\x1b[a", {S(scan::kUp)}},
    {"sub-parameters ignored", "\x1b[1;5:1D", {S(scan::kCtrlLeft)}},
    // Alt with letters.
    {"alt q", "\x1bq", {S(16)}},
    {"alt p", "\x1bp", {S(25)}},
    {"alt a",
     "\x1b"
     "a",
     {S(30)}},
    {"alt l", "\x1bl", {S(38)}},
    {"alt z", "\x1bz", {S(44)}},
    {"alt m", "\x1bm", {S(50)}},
    {"alt shift q", "\x1bQ", {S(16)}},
    {"alt o", "\x1bo", {S(24)}},
    {"alt shift o waits then is alt o", "\x1bO", {S(24)}},
    {"alt digit gives no code",
     "\x1b"
     "1",
     {kNoKey}},
    // Keypad in application mode.
    {"keypad enter", "\x1bOM", {C(13)}},
    {"keypad digit", "\x1bOq", {C('1')}},
    {"keypad minus", "\x1bOm", {C('-')}},
    // Escape.
    {"lone esc", "\x1b", {C(27)}},
    {"esc esc", "\x1b\x1b", {C(27), C(27)}},
    {"esc then ctrl c keeps both", "\x1b\x03", {C(27), C(3)}},
    {"esc then arrow", "\x1b\x1b[A", {C(27), S(scan::kUp)}},
    {"alt bracket waits then gives no code", "\x1b[", {kNoKey}},
    // Well-formed sequences that mean no key.
    {"unknown tilde number", "\x1b[99~", {kNoKey}},
    {"unknown final", "\x1b[5z", {kNoKey}},
    {"private marker", "\x1b[?1;2c", {kNoKey}},
    {"intermediate byte", "\x1b[2 q", {kNoKey}},
    {"unknown ss3", "\x1bOz", {kNoKey}},
    {"bracketed paste marker", "\x1b[200~", {kNoKey}},
    {"linux form beyond f5", "\x1b[[F", {kNoKey}},
    {"huge parameter", "\x1b[99999999999999999999~", {kNoKey}},
    // Broken sequences: what was read stands alone, the next byte starts afresh.
    {"csi broken by ctrl c", "\x1b[1\x03", {kNoKey, C(3)}},
    {"ss3 broken by enter", "\x1bO\r", {S(24), C(13)}},
    {"over-long sequence is one key", "\x1b[" + std::string(100, '1') + "~a", {kNoKey, C('a')}},
    // Mixed streams.
    {"keys after a sequence", "\x1b[Ax\x1b[B", {S(scan::kUp), C('x'), S(scan::kDown)}},
    // UTF-8 input in a UTF-8 locale.
    {"e acute", "\xc3\xa9", {C(0x82)}},
    {"e grave", "\xc3\xa8", {C(0x8a)}},
    {"a grave", "\xc3\xa0", {C(0x85)}},
    {"degree", "\xc2\xb0", {C(0xf8)}},
    {"box drawing", "\xe2\x95\x94", {C(0xc9)}},
    {"euro has no glyph", "\xe2\x82\xac", {CharacterWithoutGlyph()}},
    {"a grave capital has no glyph", "\xc3\x80", {CharacterWithoutGlyph()}},
    {"emoji has no glyph", "\xf0\x9f\x98\x80", {CharacterWithoutGlyph()}},
    {"stray continuation byte", "\xa9", {kNoKey}},
    {"invalid lead byte", "\xff", {kNoKey}},
    {"overlong encoding", "\xe0\x80\xaf", {kNoKey}},
    {"surrogate", "\xed\xa0\x80", {kNoKey}},
    {"broken character then letter",
     "\xc3"
     "A",
     {kNoKey, C('A')}},
    {"incomplete character at the end", "\xe2\x95", {kNoKey}},
};

class KeyDecoderCases : public testing::TestWithParam<Case> {};

// The baseline: if a row fails here too, the fault lies in the mapping and not in how the decoder
// carries state between reads.
TEST_P(KeyDecoderCases, GivesTheKeysWhenFedWhole) {
  const Case& c = GetParam();
  EXPECT_EQ(Describe(Decode(c.bytes)), Describe(c.keys));
}

TEST_P(KeyDecoderCases, GivesTheSameKeysWhenFedOneByteAtATime) {
  const Case& c = GetParam();
  std::vector<std::string> pieces;
  // The count-and-character constructor keeps a NUL byte as a piece of length one, which the
  // Ctrl+@ row depends on.
  for (char b : c.bytes) pieces.emplace_back(1, b);
  KeyDecoder decoder;
  EXPECT_EQ(Describe(Decode(decoder, pieces)), Describe(c.keys));
}

TEST_P(KeyDecoderCases, GivesTheSameKeysWhenSplitAnywhere) {
  const Case& c = GetParam();
  // Both halves are non-empty: a three-byte arrow is cut after byte 1 and after byte 2, and a
  // one-byte row makes no pass at all.
  for (size_t split = 1; split < c.bytes.size(); ++split) {
    // A new decoder for each split, so that nothing left by one cut can affect the next.
    KeyDecoder decoder;
    EXPECT_EQ(Describe(Decode(decoder, {c.bytes.substr(0, split), c.bytes.substr(split)})),
              Describe(c.keys))
        << "split after byte " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // refuses duplicates: "sub-parameters ignored" becomes
                           // sub_parameters_ignored. Two rows that differ only in punctuation
                           // would therefore clash.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             // The cast matters because isalnum is undefined for a negative char.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Pins the default delay at 25 ms: a byte read at 100 ms is held at 124 and given out at 125, so
// the deadline itself already counts as expired.
TEST(KeyDecoderTimeout, LoneEscapeWaitsForTheEscapeDelay) {
  KeyDecoder decoder;
  std::vector<KeyEvent> out;
  decoder.Feed("\x1b", TimePoint{} + milliseconds(100), out);
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(decoder.deadline().has_value());
  EXPECT_EQ(*decoder.deadline(), TimePoint{} + milliseconds(125));
  decoder.Expire(TimePoint{} + milliseconds(124), out);
  EXPECT_TRUE(out.empty());
  decoder.Expire(TimePoint{} + milliseconds(125), out);
  ASSERT_EQ(out.size(), 1u);
  // The event carries the time at which the byte was read, 100 ms, not the time at which the wait
  // ran out.
  EXPECT_EQ(out[0], (KeyEvent{C(27), TimePoint{} + milliseconds(100)}));
  // Once the key is out nothing may linger; a deadline left set would still announce a wait that
  // is over.
  EXPECT_FALSE(decoder.pending());
  EXPECT_FALSE(decoder.deadline().has_value());
}

// The first byte alone would expire at 25 ms. The bracket read at 20 ms moves the deadline to 45,
// so the Expire at 40 leaves the sequence open and the final A still completes an Up.
TEST(KeyDecoderTimeout, RestOfASequenceWithinTheDelayCompletesIt) {
  KeyDecoder decoder;
  std::vector<KeyEvent> out;
  decoder.Feed("\x1b", TimePoint{}, out);
  decoder.Expire(TimePoint{} + milliseconds(10), out);
  decoder.Feed("[", TimePoint{} + milliseconds(20), out);
  // The delay runs from the last byte read.
  decoder.Expire(TimePoint{} + milliseconds(40), out);
  decoder.Feed("A", TimePoint{} + milliseconds(40), out);
  EXPECT_EQ(Describe(Texts(out)), Describe({S(scan::kUp)}));
  // The key is dated by its first byte.
  EXPECT_EQ(out[0].time, TimePoint{});
}

// Here the wait ends at 25 ms with no further byte, so the Expire at 30 gives out Esc. The same
// bytes that would have finished an arrow then count as two ordinary characters.
TEST(KeyDecoderTimeout, BytesAfterTheDelayAreKeysOfTheirOwn) {
  KeyDecoder decoder;
  std::vector<KeyEvent> out;
  decoder.Feed("\x1b", TimePoint{}, out);
  decoder.Expire(TimePoint{} + milliseconds(30), out);
  decoder.Feed("[A", TimePoint{} + milliseconds(30), out);
  EXPECT_EQ(Describe(Texts(out)), Describe({C(27), C('['), C('A')}));
}

// The delay is set before the first byte is fed. With 300 ms the key is held at 299, long after
// the default would have released it.
TEST(KeyDecoderTimeout, UsesTheDelayItIsGiven) {
  KeyDecoder decoder;
  decoder.set_escape_delay(milliseconds(300));
  std::vector<KeyEvent> out;
  decoder.Feed("\x1b", TimePoint{}, out);
  decoder.Expire(TimePoint{} + milliseconds(299), out);
  EXPECT_TRUE(out.empty());
  decoder.Expire(TimePoint{} + milliseconds(300), out);
  EXPECT_EQ(Describe(Texts(out)), Describe({C(27)}));
}

// Adding 25 ms to a time 1 ms before the maximum would overflow, so the deadline is expected to
// stop at the maximum. Expiring at that very moment must still release the key.
TEST(KeyDecoderTimeout, DeadlineNearTheEndOfTimeDoesNotOverflow) {
  KeyDecoder decoder;
  std::vector<KeyEvent> out;
  decoder.Feed("\x1b", TimePoint::max() - milliseconds(1), out);
  EXPECT_EQ(decoder.deadline(), TimePoint::max());
  decoder.Expire(TimePoint::max(), out);
  EXPECT_EQ(Describe(Texts(out)), Describe({C(27)}));
}

// The arrow starts at 5 ms and is completed at 7, yet is dated 5; the b in the same read as its
// last byte is dated 7. All three keys are complete, so no Expire is needed. The true in the first
// and last events marks a typed character.
TEST(KeyDecoderTimes, EachKeyKeepsTheTimeItsFirstByteWasRead) {
  KeyDecoder decoder;
  std::vector<KeyEvent> out;
  decoder.Feed("a\x1b[", TimePoint{} + milliseconds(5), out);
  decoder.Feed("Bb", TimePoint{} + milliseconds(7), out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (KeyEvent{C('a'), TimePoint{} + milliseconds(5), true}));
  EXPECT_EQ(out[1], (KeyEvent{S(scan::kDown), TimePoint{} + milliseconds(5)}));
  EXPECT_EQ(out[2], (KeyEvent{C('b'), TimePoint{} + milliseconds(7), true}));
}

// Added sequences win over the built-in ones, and those not overridden keep working, as the final
// Up shows. The DEL byte still gives 8, the backspace code, although a sequence was added for it.
TEST(KeyDecoderTerminalKeys, SequencesOfTheTerminalDescriptionComeFirst) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b[1~", S(scan::kF1));   // overrides the built-in Home
  decoder.AddSequence("\x1bOw", S(scan::kEnd));   // instead of the keypad 7
  decoder.AddSequence("\x7f", S(scan::kDelete));  // not an escape sequence: ignored
  EXPECT_EQ(Describe(Decode(decoder, {"\x1b[1~\x1bOw\x7f\x1b[A"})),
            Describe({S(scan::kF1), S(scan::kEnd), C(8), S(scan::kUp)}));
}

TEST(KeyDecoderLocale, SingleByteLocaleUsesItsTable) {
  KeyDecoder decoder;
  decoder.set_utf8(false);
  // A std::array declared like this starts with indeterminate values, so it is filled before use;
  // -1 marks a byte that has no glyph.
  std::array<int, 128> table;
  table.fill(-1);
  table[0xe9 - 0x80] = 0x82;  // é in Latin-1
  decoder.SetHighBytes(table);
  // Byte 0xe9 looks up index 105 and gives 0x82. Byte 0xa4 looks up index 36, still -1, and gives
  // the text for a missing glyph. The z is below 0x80, outside the table's range, and stays
  // itself.
  EXPECT_EQ(Describe(Decode(decoder, {"\xe9\xa4z"})),
            Describe({C(0x82), CharacterWithoutGlyph(), C('z')}));
}

// Having no table differs from having a table with -1 in it: the key is then empty, instead of the
// text for a character without a glyph.
TEST(KeyDecoderLocale, SingleByteLocaleWithoutTableGivesNoCode) {
  KeyDecoder decoder;
  decoder.set_utf8(false);
  EXPECT_EQ(Describe(Decode(decoder, {"\xe9"})), Describe({kNoKey}));
}

// A key as the console takes it: its text, and whether it is a character
// typed (a glyph) rather than a control key.
struct Typed {
  KeyText text;
  bool character;
  // Compares the text and the flag together, so the right code with the wrong flag fails.
  bool operator==(const Typed&) const = default;
};
void PrintTo(const Typed& key, std::ostream* os) {
  *os << (key.character ? "character " : "key ") << DescribeKey(key.text);
}

// Works as Decode does, but keeps the character flag that Texts drops; times are left out.
std::vector<Typed> TypedKeys(KeyDecoder& decoder, const std::vector<std::string>& pieces) {
  std::vector<KeyEvent> out;
  for (const std::string& piece : pieces) decoder.Feed(piece, TimePoint{}, out);
  decoder.Expire(TimePoint{} + milliseconds(1000), out);
  std::vector<Typed> keys;
  for (const KeyEvent& event : out) keys.push_back({event.text, event.character});
  return keys;
}

// Code page 437 has glyphs for the control codes too, so a section sign and Ctrl+U both give code
// 21 and only the flag tells them apart. The rows set such pairs side by side. A character without
// a glyph is expected with the flag false, although it was typed.
TEST(KeyDecoderCharacters, ATypedCharacterIsNeverTheControlKeyOfTheSameByte) {
  const struct {
    const char* what;
    bool utf8;
    std::string bytes;
    Typed key;
  } cases[] = {
      {"a letter", true, "a", {C('a'), true}},
      {"a blank", true, " ", {C(' '), true}},
      {"section sign, code 21", true, "\xc2\xa7", {C(21), true}},
      {"ctrl u, code 21", true, "\x15", {C(21), false}},
      {"pilcrow, code 20", true, "\xc2\xb6", {C(20), true}},
      {"heart, code 3", true, "\xe2\x99\xa5", {C(3), true}},
      {"ctrl c, code 3", true, "\x03", {C(3), false}},
      {"eighth note, code 13", true, "\xe2\x99\xaa", {C(13), true}},
      {"enter, code 13", true, "\r", {C(13), false}},
      {"keypad enter", true, "\x1bOM", {C(13), false}},
      {"left arrow glyph, code 27", true, "\xe2\x86\x90", {C(27), true}},
      {"esc, code 27", true, "\x1b", {C(27), false}},
      {"inverse bullet, code 8", true, "\xe2\x97\x98", {C(8), true}},
      {"backspace, code 8", true, "\x7f", {C(8), false}},
      {"white circle, code 9", true, "\xe2\x97\x8b", {C(9), true}},
      {"tab, code 9", true, "\t", {C(9), false}},
      {"house, code 127", true, "\xe2\x8c\x82", {C(127), true}},
      {"keypad digit", true, "\x1bOq", {C('1'), true}},
      {"e acute", true, "\xc3\xa9", {C(0x82), true}},
      {"oe ligature without a glyph", true, "\xc5\x92", {CharacterWithoutGlyph(), false}},
      {"section sign in latin-1", false, "\xa7", {C(21), true}},
      {"a grave capital in latin-1", false, "\xc0", {CharacterWithoutGlyph(), false}},
  };
  // Only the section sign gets an entry, at index 39. The capital À, byte 0xc0, stays at -1 and so
  // exercises the missing glyph.
  std::array<int, 128> latin1;
  latin1.fill(-1);
  latin1[0xa7 - 0x80] = 21;  // §, as the locale's table gives it
  for (const auto& c : cases) {
    // Builds a decoder for the row's locale. It is called twice because feeding changes a decoder,
    // and the second pass must not start from the state the first one left.
    const auto decoder = [&] {
      KeyDecoder made;
      made.set_utf8(c.utf8);
      if (!c.utf8) made.SetHighBytes(latin1);
      return made;
    };
    KeyDecoder whole = decoder();
    // Comparing with a list of one key also catches a stray extra event.
    EXPECT_EQ(TypedKeys(whole, {c.bytes}), std::vector<Typed>{c.key}) << c.what;
    std::vector<std::string> pieces;
    for (char b : c.bytes) pieces.emplace_back(1, b);
    // Multi-byte characters now arrive in pieces, such as C2 and then A7 for the section sign, and
    // must still give one key with the same flag.
    KeyDecoder bytewise = decoder();
    EXPECT_EQ(TypedKeys(bytewise, pieces), std::vector<Typed>{c.key}) << c.what << ", bytewise";
  }
}

// Every key text has one of the three forms the console accepts.
bool WellFormed(const KeyText& key) {
  // The forms are empty for no code, one character other than NUL, and a NUL followed by one more
  // character, whose value is not checked.
  return key.empty() || (key.size() == 1 && key[0] != '\0') || (key.size() == 2 && key[0] == '\0');
}

TEST(KeyDecoderRobustness, RandomStreamsGiveOnlyWellFormedKeys) {
  // The fixed seed makes a failure repeatable: the standard prescribes this generator's output,
  // and the plain remainders below avoid the library's distributions, which may differ between
  // implementations.
  std::mt19937 random(340);
  // Bytes weighted towards those that start and continue sequences.
  const std::string alphabet =
      "\x1b[O;0123456789~$^@ABCDHFPQRSZabcdjqy?\x03\x7f\xc3\xa9\xe2\x95\xff";
  for (int stream = 0; stream < 2000; ++stream) {
    KeyDecoder decoder;
    std::vector<KeyEvent> out;
    TimePoint now{};
    for (int piece = 0; piece < 8; ++piece) {
      std::string bytes;
      // Lengths run from 0 to 11, so empty reads are covered as well.
      const int length = static_cast<int>(random() % 12);
      for (int i = 0; i < length; ++i) {
        // About one byte in four is arbitrary, NUL included; the others come from the alphabet, so
        // that many sequences get past their first byte.
        bytes.push_back(random() % 4 == 0 ? static_cast<char>(random() % 256)
                                          : alphabet[random() % alphabet.size()]);
      }
      decoder.Feed(bytes, now, out);
      // Steps of 0 to 39 ms fall on both sides of the 25 ms delay, so some sequences are cut by
      // the clock and others go on into the next piece.
      now += milliseconds(random() % 40);
      decoder.Expire(now, out);
    }
    // Expiring at the end of time must empty the decoder whatever it was holding, even half a
    // character or an unfinished sequence.
    decoder.Expire(TimePoint::max(), out);
    EXPECT_FALSE(decoder.pending());
    for (const KeyEvent& event : out)
      ASSERT_TRUE(WellFormed(event.text)) << DescribeKey(event.text);
  }
}

}  // namespace
}  // namespace kelvo
