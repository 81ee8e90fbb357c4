// The key decoder. Throughout this file a sequence is held as the bytes
// read so far; an escape sequence begins with ESC (27) and is one of:
// ESC x (Alt with x), ESC [ params final (CSI), ESC O params final (SS3),
// ESC [ [ x (Linux console function keys). Params are bytes 0x30 to 0x3F,
// finals 0x40 to 0x7E; rxvt also ends CSI n with '$' (with Shift).
#include "keys/key_decoder.h"

#include <algorithm>

#include "console/cp437.h"

namespace kelvo {
namespace {

// The special keys that sequences name, before their modifiers apply.
enum class BaseKey {
  kNone,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1,  // kF1 + n - 1 is Fn, up to F12
  kF12 = kF1 + 11,
};

// The modifiers that a sequence carries.
struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// PC scan codes of a navigation key: alone or with Shift, with Ctrl, with Alt.
struct NavigationCodes {
  BaseKey key;
  uint8_t plain;
  uint8_t ctrl;
  uint8_t alt;
};

constexpr NavigationCodes kNavigationCodes[] = {
    {BaseKey::kUp, scan::kUp, 141, 152},
    {BaseKey::kDown, scan::kDown, 145, 160},
    {BaseKey::kLeft, scan::kLeft, scan::kCtrlLeft, 155},
    {BaseKey::kRight, scan::kRight, scan::kCtrlRight, 157},
    {BaseKey::kHome, scan::kHome, scan::kCtrlHome, 151},
    {BaseKey::kEnd, scan::kEnd, scan::kCtrlEnd, 159},
    {BaseKey::kPageUp, scan::kPageUp, 132, 153},
    {BaseKey::kPageDown, scan::kPageDown, 118, 161},
    {BaseKey::kInsert, scan::kInsert, 146, 162},
    {BaseKey::kDelete, scan::kDelete, 147, 163},
};

// PC Alt scan codes of the letters a to z.
constexpr uint8_t kAltLetterCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The PC scan code of function key n (1 to 12) with its modifiers.
uint8_t FunctionKeyCode(int n, Modifiers mods) {
  // F1..F10 rows: plain, Shift, Ctrl, Alt; F11 and F12 come after them.
  const int first = mods.alt ? 104 : mods.ctrl ? 94 : mods.shift ? 84 : scan::kF1;
  if (n <= 10) return static_cast<uint8_t>(first + n - 1);
  const int eleven = mods.alt ? 139 : mods.ctrl ? 137 : mods.shift ? 135 : scan::kF11;
  return static_cast<uint8_t>(eleven + n - 11);
}

// The key text of a base key with modifiers; Shift alone changes nothing
// for the navigation keys, as on the PC.
KeyText KeyWithModifiers(BaseKey key, Modifiers mods) {
  if (key == BaseKey::kNone) return {};
  if (key >= BaseKey::kF1) {
    return SpecialKey(
        FunctionKeyCode(static_cast<int>(key) - static_cast<int>(BaseKey::kF1) + 1, mods));
  }
  for (const NavigationCodes& codes : kNavigationCodes) {
    if (codes.key != key) continue;
    return SpecialKey(mods.alt ? codes.alt : mods.ctrl ? codes.ctrl : codes.plain);
  }
  return {};
}

// The modifiers of xterm's parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
Modifiers XtermModifiers(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return Modifiers{(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

// Function key n, 1 to 12.
constexpr BaseKey FunctionKey(int n) {
  return static_cast<BaseKey>(static_cast<int>(BaseKey::kF1) + n - 1);
}

// The keys of the final letters shared by CSI and SS3 forms.
struct LetterKeyEntry {
  char final;
  BaseKey key;
};
constexpr LetterKeyEntry kLetterKeys[] = {
    {'A', BaseKey::kUp},   {'B', BaseKey::kDown}, {'C', BaseKey::kRight}, {'D', BaseKey::kLeft},
    {'H', BaseKey::kHome}, {'F', BaseKey::kEnd},  {'P', FunctionKey(1)},  {'Q', FunctionKey(2)},
    {'R', FunctionKey(3)}, {'S', FunctionKey(4)},
};

// The keys of the numbers in CSI n ~ (VT220, xterm, rxvt, Linux console).
struct TildeKeyEntry {
  int number;
  BaseKey key;
};
constexpr TildeKeyEntry kTildeKeys[] = {
    {1, BaseKey::kHome},   {2, BaseKey::kInsert},   {3, BaseKey::kDelete}, {4, BaseKey::kEnd},
    {5, BaseKey::kPageUp}, {6, BaseKey::kPageDown}, {7, BaseKey::kHome},   {8, BaseKey::kEnd},
    {11, FunctionKey(1)},  {12, FunctionKey(2)},    {13, FunctionKey(3)},  {14, FunctionKey(4)},
    {15, FunctionKey(5)},  {17, FunctionKey(6)},    {18, FunctionKey(7)},  {19, FunctionKey(8)},
    {20, FunctionKey(9)},  {21, FunctionKey(10)},   {23, FunctionKey(11)}, {24, FunctionKey(12)},
};

// The arrow of rxvt's lower-case finals a to d.
BaseKey RxvtArrow(char final) {
  constexpr BaseKey kArrows[] = {BaseKey::kUp, BaseKey::kDown, BaseKey::kRight, BaseKey::kLeft};
  return kArrows[final - 'a'];
}

// The key of a final letter, or none.
BaseKey LetterKey(char final) {
  for (const LetterKeyEntry& entry : kLetterKeys) {
    if (entry.final == final) return entry.key;
  }
  return BaseKey::kNone;
}

// The key of the number n in CSI n ~, or none.
BaseKey TildeKey(int n) {
  for (const TildeKeyEntry& entry : kTildeKeys) {
    if (entry.number == n) return entry.key;
  }
  return BaseKey::kNone;
}

// The parameters of a sequence's body (bytes between its introducer and
// its final): numbers separated by ';', sub-parameters after ':' ignored.
// Returns false for a body that keys never send (private markers or
// intermediate bytes).
bool ParseParameters(std::string_view body, std::vector<int>& params) {
  if (!body.empty() && body.front() >= '<' && body.front() <= '?') return false;
  params.assign(1, 0);
  bool in_subparameter = false;
  for (char c : body) {
    if (c == ';') {
      params.push_back(0);
      in_subparameter = false;
    } else if (c == ':') {
      in_subparameter = true;
    } else if (c >= '0' && c <= '9') {
      if (!in_subparameter) params.back() = std::min(params.back() * 10 + (c - '0'), 9999);
    } else {
      return false;
    }
  }
  return true;
}

// The key text of a keypad key in application mode (SS3 without
// parameters), or nothing.
std::optional<KeyText> KeypadKey(char final) {
  if (final == 'M') return CharKey(key::kEnter);
  if (final == 'X') return CharKey('=');
  if (final >= 'j' && final <= 'y') {
    constexpr std::string_view kKeypad = "*+,-./0123456789";
    return CharKey(static_cast<uint8_t>(kKeypad[static_cast<size_t>(final - 'j')]));
  }
  return std::nullopt;
}

// Decodes ESC O params final.
KeyText DecodeSs3(const std::vector<int>& params, bool has_params, char final) {
  if (!has_params) {
    if (auto keypad = KeypadKey(final)) return *keypad;
  }
  // rxvt sends Ctrl with the arrows as lower-case SS3 finals.
  if (final >= 'a' && final <= 'd') return KeyWithModifiers(RxvtArrow(final), {.ctrl = true});
  // Old xterms put the modifier alone after ESC O: ESC O 5 C.
  return KeyWithModifiers(LetterKey(final), XtermModifiers(params.back()));
}

// Decodes ESC [ params final.
KeyText DecodeCsi(const std::vector<int>& params, char final) {
  const int modifier = params.size() >= 2 ? params[1] : 1;
  // rxvt sends Shift with the arrows as lower-case CSI finals.
  if (final >= 'a' && final <= 'd') return KeyWithModifiers(RxvtArrow(final), {.shift = true});
  switch (final) {
    case '~':
      return KeyWithModifiers(TildeKey(params[0]), XtermModifiers(modifier));
    case '$':
      return KeyWithModifiers(TildeKey(params[0]), {.shift = true});
    case '^':
      return KeyWithModifiers(TildeKey(params[0]), {.ctrl = true});
    case '@':
      return KeyWithModifiers(TildeKey(params[0]), {.shift = true, .ctrl = true});
    case 'Z':
      return SpecialKey(scan::kShiftTab);
    default:
      return KeyWithModifiers(LetterKey(final), XtermModifiers(modifier));
  }
}

// The key text of a control byte or a plain character below 0x80.
KeyText SingleByteKey(uint8_t byte) {
  if (byte == 127) return CharKey(key::kBackspace);  // Backspace sends DEL on most terminals
  if (byte == 0) return SpecialKey(scan::kCtrl2);    // Ctrl+@
  return CharKey(byte);
}

// The number of bytes of a UTF-8 character from its lead byte, or 0 for a
// byte that cannot begin one.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The character of a complete UTF-8 sequence, or -1 when it is overlong,
// a surrogate or beyond Unicode.
long DecodeUtf8Character(std::string_view bytes) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  long c = b(0) & (0x7F >> bytes.size());
  for (size_t i = 1; i < bytes.size(); ++i) c = (c << 6) | (b(i) & 0x3F);
  static constexpr long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[bytes.size()] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return c;
}

// True for bytes that end a CSI or SS3 sequence.
bool IsFinal(uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// t + delay, stopping at the end of time instead of overflowing.
TimePoint Later(TimePoint t, TimePoint delay) {
  return t > TimePoint::max() - delay ? TimePoint::max() : t + delay;
}

}  // namespace

KeyText AltKey(uint8_t letter) {
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<uint8_t>(letter - 'A' + 'a');
  if (letter < 'a' || letter > 'z') return {};
  return SpecialKey(kAltLetterCodes[letter - 'a']);
}

KeyText DecodeEscapeSequence(std::string_view sequence) {
  if (sequence.size() < 3 || static_cast<uint8_t>(sequence[0]) != key::kEscape) return {};
  const char introducer = sequence[1];
  const char final = sequence.back();
  if (introducer == '[' && sequence[2] == '[') {
    // Linux console: ESC [ [ A to ESC [ [ E are F1 to F5.
    if (sequence.size() != 4 || final < 'A' || final > 'E') return {};
    return SpecialKey(static_cast<uint8_t>(scan::kF1 + (final - 'A')));
  }
  const std::string_view body = sequence.substr(2, sequence.size() - 3);
  std::vector<int> params;
  if (!ParseParameters(body, params)) return {};
  if (introducer == 'O') return DecodeSs3(params, !body.empty(), final);
  if (introducer == '[') return DecodeCsi(params, final);
  return {};
}

void KeyDecoder::AddSequence(std::string_view bytes, const KeyText& key) {
  if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != key::kEscape) return;
  sequences_[std::string(bytes)] = key;
}

void KeyDecoder::Feed(std::string_view bytes, TimePoint time, std::vector<KeyEvent>& out) {
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (pending_.empty()) {
      Start(byte, time, out);
    } else if (static_cast<uint8_t>(pending_[0]) == key::kEscape) {
      ContinueEscape(byte, time, out);
    } else {
      ContinueUtf8(byte, time, out);
    }
  }
}

std::optional<TimePoint> KeyDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  return Later(last_time_, escape_delay_);
}

void KeyDecoder::Expire(TimePoint now, std::vector<KeyEvent>& out) {
  if (!pending_.empty() && now >= Later(last_time_, escape_delay_)) Flush(out);
}

// Gives the pending bytes the meaning they have alone.
void KeyDecoder::Flush(std::vector<KeyEvent>& out) {
  if (pending_ == "\x1b") {
    Emit(CharKey(key::kEscape), out);
  } else if (pending_ == "\x1bO") {
    Emit(AltKey('O'), out);  // Alt+Shift+O
  } else {
    Emit({}, out);
  }
}

// Begins a key with its first byte.
void KeyDecoder::Start(uint8_t byte, TimePoint time, std::vector<KeyEvent>& out) {
  first_time_ = last_time_ = time;
  if (byte == key::kEscape) {
    Append(byte);
  } else if (byte < 0x80) {
    EmitAt(SingleByteKey(byte), time, out);
  } else if (!utf8_) {
    if (high_bytes_) {
      EmitCharacter((*high_bytes_)[byte - 0x80], time, out);
    } else {
      EmitAt({}, time, out);
    }
  } else if ((utf8_length_ = Utf8Length(byte)) == 0) {
    EmitAt({}, time, out);  // a byte that begins no character
  } else {
    Append(byte);
  }
}

// Takes the next byte of an escape sequence.
void KeyDecoder::ContinueEscape(uint8_t byte, TimePoint time, std::vector<KeyEvent>& out) {
  const bool control = byte < 0x20 || byte >= 0x7F;
  if (control) {
    // The sequence is broken off by another key: what came before stands
    // alone (a lone ESC is Esc), and the byte starts afresh.
    Flush(out);
    Start(byte, time, out);
    return;
  }
  if (pending_.size() == 1 && byte != '[' && byte != 'O') {
    Emit(AltKey(byte), out);
    return;
  }
  last_time_ = time;
  Append(byte);
  if (pending_.size() == 2) return;
  const bool csi = pending_[1] == '[';
  if (csi && pending_.size() == 3 && byte == '[') return;  // Linux console F1 to F5 follow
  const bool linux_function = csi && pending_.size() == 4 && pending_[2] == '[';
  if (linux_function || IsFinal(byte) || (csi && byte == '$')) FinishEscape(out);
  // Parameter and intermediate bytes wait for the final.
}

// Takes the next byte of a UTF-8 character.
void KeyDecoder::ContinueUtf8(uint8_t byte, TimePoint time, std::vector<KeyEvent>& out) {
  if ((byte & 0xC0) != 0x80) {
    Emit({}, out);  // a character broken off
    Start(byte, time, out);
    return;
  }
  last_time_ = time;
  Append(byte);
  if (pending_.size() < utf8_length_) return;
  const long c = DecodeUtf8Character(pending_);
  if (c < 0) {
    Emit({}, out);  // no character at all
    return;
  }
  EmitCharacter(UnicodeToCp437(static_cast<char32_t>(c)), first_time_, out);
  Forget();
}

// Emits the key of a complete escape sequence.
void KeyDecoder::FinishEscape(std::vector<KeyEvent>& out) {
  if (overflowed_) {
    Emit({}, out);
    return;
  }
  const auto known = sequences_.find(pending_);
  Emit(known != sequences_.end() ? known->second : DecodeEscapeSequence(pending_), out);
}

// Emits a key for the pending bytes and forgets them.
void KeyDecoder::Emit(const KeyText& text, std::vector<KeyEvent>& out) {
  EmitAt(text, first_time_, out);
  Forget();
}

// Drops the pending bytes.
void KeyDecoder::Forget() {
  pending_.clear();
  overflowed_ = false;
  utf8_length_ = 0;
}

// Appends one key read at time; a printable ASCII byte is a character.
void KeyDecoder::EmitAt(const KeyText& text, TimePoint time, std::vector<KeyEvent>& out) {
  const bool printable = text.size() == 1 && text[0] >= ' ' && text[0] < '\x7f';
  out.push_back(KeyEvent{text, time, printable});
}

// Appends the key of a character typed, given by its code page 437 byte
// (-1 when code page 437 lacks it): the byte as a character, whatever its
// value, or CharacterWithoutGlyph().
void KeyDecoder::EmitCharacter(int cp437, TimePoint time, std::vector<KeyEvent>& out) {
  if (cp437 <= 0 || cp437 > 255) {
    out.push_back(KeyEvent{CharacterWithoutGlyph(), time});
    return;
  }
  out.push_back(KeyEvent{CharKey(static_cast<uint8_t>(cp437)), time, true});
}

// Keeps a byte of the pending sequence, up to kMaxSequence of them.
void KeyDecoder::Append(uint8_t byte) {
  if (pending_.size() < kMaxSequence) {
    pending_.push_back(static_cast<char>(byte));
  } else {
    overflowed_ = true;
  }
}

}  // namespace kelvo
