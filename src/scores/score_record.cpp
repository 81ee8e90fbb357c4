// Encoding of one score record; the byte layout is fixed by the file format
// and independent of the machine's byte order.
#include "scores/score_record.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

namespace kelvo {

std::ostream& operator<<(std::ostream& out, const ScoreRecord& record) {
  out << "{\"";
  for (const uint8_t byte : record.name) {
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out << static_cast<char>(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out << escaped;
    }
  }
  return out << "\", " << record.tries << '}';
}

RecordBytes EncodeRecord(const ScoreRecord& record) {
  RecordBytes bytes{};
  std::copy(record.name.begin(), record.name.end(), bytes.begin());
  const auto tries = static_cast<uint16_t>(record.tries);
  bytes[kNameSize] = static_cast<uint8_t>(tries & 0xFF);
  bytes[kNameSize + 1] = static_cast<uint8_t>(tries >> 8);
  return bytes;
}

ScoreRecord DecodeRecord(std::span<const uint8_t, kRecordSize> bytes) {
  ScoreRecord record;
  std::copy_n(bytes.begin(), kNameSize, record.name.begin());
  const auto tries = static_cast<uint16_t>(bytes[kNameSize] | (bytes[kNameSize + 1] << 8));
  record.tries = static_cast<int16_t>(tries);
  return record;
}

int16_t RoundTries(float tries) {
  // nearbyint rounds halves to even in the default rounding mode, which the
  // program never changes.
  const float rounded = std::nearbyint(tries);
  assert(rounded >= INT16_MIN && rounded <= INT16_MAX);
  return static_cast<int16_t>(std::clamp<float>(rounded, INT16_MIN, INT16_MAX));
}

ScoreRecord MakeScoreRecord(std::string_view name, float tries) {
  ScoreRecord record;
  const std::size_t kept = std::min(name.size(), kNameSize);
  std::copy_n(reinterpret_cast<const uint8_t*>(name.data()), kept, record.name.begin());
  record.tries = RoundTries(tries);
  return record;
}

}  // namespace kelvo
