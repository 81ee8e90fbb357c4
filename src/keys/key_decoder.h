// Turns the bytes that a terminal sends for its keys into the program's key
// texts: one byte for a key that gives a character, or byte 0 and the PC
// scan code for a special key. A character typed (printable ASCII, a UTF-8
// character, a byte of a single-byte locale) is its code page 437 byte,
// marked as a character so that a glyph below 32 (§ is 21) never acts as
// the control key with that byte; one that code page 437 lacks is
// CharacterWithoutGlyph(). It knows the xterm, VT220, rxvt and Linux
// console forms of the special keys (CSI and SS3 sequences, CSI n ~, the
// xterm modifier parameter, ESC [ [ A) and whatever sequences the terminal's
// own description adds. A sequence that is complete but means no key the
// program knows gives one event with an empty text. Bytes may arrive split
// anywhere; an incomplete sequence waits for the rest until the escape delay
// has passed since its last byte, then stands for what was typed (a lone ESC
// is the Esc key). Pure code: no terminal, no clock; any byte stream is safe.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_text.h"
#include "console/platform.h"

namespace kelvo {

class KeyDecoder {
 public:
  static constexpr TimePoint kDefaultEscapeDelay = std::chrono::milliseconds(25);
  // The longest escape sequence kept; longer ones are read to their end and
  // give one empty event.
  static constexpr size_t kMaxSequence = 32;

  KeyDecoder() = default;

  // How long an incomplete sequence waits for its next byte.
  void set_escape_delay(TimePoint delay) { escape_delay_ = std::max(delay, TimePoint::zero()); }
  // Bytes from 0x80 up are UTF-8 (the default), or, when false, single
  // bytes of the locale's character set given by SetHighBytes.
  void set_utf8(bool utf8) { utf8_ = utf8; }
  // For a single-byte locale: the code page 437 byte of each byte 0x80 to
  // 0xFF, or -1 when code page 437 has no such character (without a table
  // those bytes give no code).
  void SetHighBytes(const std::array<int, 128>& cp437_of_byte) { high_bytes_ = cp437_of_byte; }
  // Makes the escape sequence bytes stand for key; sequences that do not
  // begin with ESC, or are not shaped like a terminal's key sequences, are
  // left to the built-in forms.
  void AddSequence(std::string_view bytes, const KeyText& key);

  // Decodes bytes read at time; complete keys are appended to out with the
  // time at which their first byte was read.
  void Feed(std::string_view bytes, TimePoint time, std::vector<KeyEvent>& out);
  // Gives up waiting for the rest of an incomplete sequence once the escape
  // delay has passed since its last byte: the bytes then stand for the key
  // they would be alone (ESC the Esc key, ESC O Alt+O, others no key).
  void Expire(TimePoint now, std::vector<KeyEvent>& out);
  // When Expire will flush the incomplete sequence, or nothing when none is
  // waiting.
  std::optional<TimePoint> deadline() const;
  bool pending() const { return !pending_.empty(); }

 private:
  void Start(uint8_t byte, TimePoint time, std::vector<KeyEvent>& out);
  void ContinueEscape(uint8_t byte, TimePoint time, std::vector<KeyEvent>& out);
  void ContinueUtf8(uint8_t byte, TimePoint time, std::vector<KeyEvent>& out);
  void FinishEscape(std::vector<KeyEvent>& out);
  void Flush(std::vector<KeyEvent>& out);
  void Emit(const KeyText& text, std::vector<KeyEvent>& out);
  void EmitAt(const KeyText& text, TimePoint time, std::vector<KeyEvent>& out);
  void EmitCharacter(int cp437, TimePoint time, std::vector<KeyEvent>& out);
  void Forget();
  void Append(uint8_t byte);

  TimePoint escape_delay_ = kDefaultEscapeDelay;
  bool utf8_ = true;
  std::optional<std::array<int, 128>> high_bytes_;
  std::map<std::string, KeyText, std::less<>> sequences_;

  std::string pending_;      // the bytes of the incomplete sequence
  bool overflowed_ = false;  // the sequence grew past kMaxSequence
  size_t utf8_length_ = 0;   // the length of the pending UTF-8 character
  TimePoint first_time_{};   // when its first byte was read
  TimePoint last_time_{};    // when its last byte was read
};

// The key text of an escape sequence in the built-in forms, or the empty
// text when it means no key the program knows. sequence is complete and
// begins with ESC.
KeyText DecodeEscapeSequence(std::string_view sequence);

// The key text of Alt with a letter, or the empty text for another byte.
KeyText AltKey(uint8_t letter);

}  // namespace kelvo
