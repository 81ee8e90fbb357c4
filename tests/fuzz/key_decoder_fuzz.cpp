// Fuzzes the terminal key decoder with any byte stream, split at any
// points, with any time between the pieces. The input is laid out as:
//   byte 0: bits 0 and 1 the escape delay (25 ms, 0, 1 ms, 100 ms), bit 2 a
//           single-byte locale instead of UTF-8, bit 3 a few sequences
//           added as the terminal's description would;
//   then pieces, each a header byte and up to 16 bytes of the stream: the
//   header's low 4 bits are the piece's length less one, its high 4 bits
//   the time before it (codes 0 to 13 a number of milliseconds, 14 exactly
//   the escape deadline, 15 one nanosecond before it).
// Each piece is fed as the terminal feeds what it reads, with the escape
// deadline checked before and after. Every key text must be one byte (not
// 0), or 0 and a scan code, or the key of a character without a glyph, or
// empty, and only a one-byte key is marked as a character; times never go
// back; and the keys must be those that the stream gives when cut only
// where a deadline passed with a sequence pending, each part fed whole at
// once. A control byte put anywhere breaks off what came before it and
// gives its own key (where the high 4 bits of byte 0 say: that many 15ths
// into the stream).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_text.h"
#include "fuzz_check.h"
#include "keys/key_decoder.h"

namespace kelvo::fuzz {
namespace {

using std::chrono::milliseconds;

constexpr TimePoint kDelays[] = {KeyDecoder::kDefaultEscapeDelay, milliseconds(0), milliseconds(1),
                                 milliseconds(100)};
constexpr int kGapMilliseconds[] = {0, 0, 0, 1, 5, 10, 20, 24, 25, 26, 30, 50, 100, 1000};
constexpr int kAtDeadline = 14;
constexpr int kJustBeforeDeadline = 15;

// How the decoder is set up for one input.
struct Setup {
  TimePoint delay{};
  bool single_byte = false;
  bool described = false;
};

KeyDecoder MakeDecoder(const Setup& setup) {
  KeyDecoder decoder;
  decoder.set_escape_delay(setup.delay);
  if (setup.single_byte) {
    decoder.set_utf8(false);
    std::array<int, 128> high{};
    for (int i = 0; i < 128; ++i) high[static_cast<size_t>(i)] = i % 7 == 3 ? -1 : 0x80 + i;
    decoder.SetHighBytes(high);
  }
  if (setup.described) {
    decoder.AddSequence("\x1bOH", SpecialKey(scan::kHome));
    decoder.AddSequence("\x1b[11^", SpecialKey(94));
    decoder.AddSequence("\x1b[M", SpecialKey(scan::kF1));
    decoder.AddSequence("\x1bOw", CharKey('7'));
    decoder.AddSequence("ab", CharKey('z'));  // not an escape sequence: left alone
  }
  return decoder;
}

// The keys in a readable form.
std::string KeysText(const std::vector<KeyText>& keys) {
  std::string out;
  for (const KeyText& key : keys)
    out += (key.empty() ? std::string("<none>") : DescribeKey(key)) + " ";
  return out;
}

// The key texts of a stream fed whole at once, then expired.
std::vector<KeyText> DecodeWhole(const Setup& setup, std::string_view stream) {
  KeyDecoder decoder = MakeDecoder(setup);
  std::vector<KeyEvent> events;
  decoder.Feed(stream, TimePoint::zero(), events);
  decoder.Expire(TimePoint::max(), events);
  Check(!decoder.pending(), "bytes still pending after the end of time");
  std::vector<KeyText> keys;
  for (const KeyEvent& event : events) keys.push_back(event.text);
  return keys;
}

// Checks the form of a key text and its time.
void CheckEvent(const KeyEvent& event, TimePoint earliest, TimePoint now) {
  const KeyText& text = event.text;
  const bool byte = text.size() == 1 && text[0] != '\0';
  const bool special = text.size() == 2 && text[0] == '\0' && text[1] != '\0';
  if (!text.empty() && !byte && !special && text != CharacterWithoutGlyph()) {
    Fail(Describe("a key text of no known form: \"", Printable(text), "\""));
  }
  Check(!event.character || byte, "a character that is not one byte");
  Check(event.time >= earliest, "a key came with an earlier time than the one before it");
  Check(event.time <= now, "a key came with a time still to come");
}

// Feeds the input's pieces and checks what comes out.
void Run(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const uint8_t config = data[0];
  const Setup setup{kDelays[config & 3], (config & 4) != 0, (config & 8) != 0};
  KeyDecoder decoder = MakeDecoder(setup);

  std::string stream;
  std::vector<size_t> cuts;  // stream offsets where a deadline flushed pending bytes
  std::vector<KeyEvent> events;
  TimePoint now = milliseconds(1);
  TimePoint earliest{};
  // Expires the decoder at now and checks the keys that gave.
  const auto expire = [&] {
    const size_t before = events.size();
    decoder.Expire(now, events);
    if (events.size() != before) cuts.push_back(stream.size());
    Check(!decoder.pending() || *decoder.deadline() > now, "a passed deadline left bytes pending");
  };
  for (size_t at = 1; at < size;) {
    const uint8_t header = data[at++];
    const size_t length = std::min<size_t>((header & 15) + 1, size - at);
    const int gap = header >> 4;
    const std::optional<TimePoint> deadline = decoder.deadline();
    Check(deadline.has_value() == decoder.pending(), "a deadline without pending bytes");
    if (gap == kAtDeadline && deadline) {
      now = *deadline;
    } else if (gap == kJustBeforeDeadline && deadline) {
      now = std::max(now, *deadline - TimePoint(1));
    } else if (gap < kAtDeadline) {
      now += milliseconds(kGapMilliseconds[gap]);
    }
    expire();
    const size_t before = events.size();
    const std::string_view piece(reinterpret_cast<const char*>(data + at), length);
    decoder.Feed(piece, now, events);
    stream += piece;
    at += length;
    for (size_t i = before; i < events.size(); ++i) {
      CheckEvent(events[i], earliest, now);
      earliest = events[i].time;
    }
    expire();
  }
  now = TimePoint::max();
  expire();
  Check(!decoder.pending(), "bytes still pending after the end of time");
  Check(events.size() <= stream.size(), "more keys than bytes");
  for (const KeyEvent& event : events) CheckEvent(event, TimePoint::zero(), now);

  std::vector<KeyText> keys;
  for (const KeyEvent& event : events) keys.push_back(event.text);
  if (cuts.empty() || cuts.back() != stream.size()) cuts.push_back(stream.size());
  std::vector<KeyText> expected;
  size_t from = 0;
  for (size_t cut : cuts) {
    for (KeyText& key : DecodeWhole(setup, std::string_view(stream).substr(from, cut - from))) {
      expected.push_back(std::move(key));
    }
    from = cut;
  }
  if (keys != expected) {
    Fail(Describe("keys depend on how the stream was split: ", KeysText(keys), "/ ",
                  KeysText(expected), "for \"", Printable(stream), "\""));
  }

  // Ctrl+A breaks off any sequence and stands for itself.
  const size_t split = stream.size() * (config >> 4) / 15;
  std::vector<KeyText> broken = DecodeWhole(setup, std::string_view(stream).substr(0, split));
  broken.push_back(CharKey(1));
  for (KeyText& key : DecodeWhole(setup, std::string_view(stream).substr(split))) {
    broken.push_back(std::move(key));
  }
  const std::string with_control = stream.substr(0, split) + '\x01' + stream.substr(split);
  if (DecodeWhole(setup, with_control) != broken) {
    Fail(Describe("a control byte did not break off the sequence before it: ",
                  KeysText(DecodeWhole(setup, with_control)), "/ ", KeysText(broken), "for \"",
                  Printable(with_control), "\""));
  }

  // Plain characters are keys of their own, one each.
  if (stream.find_first_of("\x1b") == std::string::npos &&
      std::all_of(stream.begin(), stream.end(), [](char c) { return (c & 0x80) == 0; })) {
    Check(keys.size() == stream.size(), "plain characters did not give one key each");
    for (size_t i = 0; i < keys.size(); ++i) {
      const char c = stream[i];
      if (c != 0 && c != 127 && keys[i] != CharKey(static_cast<uint8_t>(c))) {
        Fail(Describe("a plain character gave ", DescribeKey(keys[i])));
      }
    }
  }
}

}  // namespace
}  // namespace kelvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::fuzz::Run(data, size);
  return 0;
}
