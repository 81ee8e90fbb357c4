// A score record's 22 bytes and the record of a new result.
#include "scores/score_record.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

namespace kelvo {
namespace {

// A record's bytes from its name field and the two bytes of its tries.
RecordBytes BytesOf(std::string_view name20, uint8_t low, uint8_t high) {
  // Zeroed first, so a name20 shorter than 20 bytes would leave NULs, not blanks, in the rest of
  // the field. Nothing bounds the copy: a longer text would run on into the tries bytes.
  RecordBytes bytes{};
  std::copy(name20.begin(), name20.end(), bytes.begin());
  bytes[20] = low;
  bytes[21] = high;
  return bytes;
}

TEST(ScoreRecordTest, EncodesNamePaddedAndTriesLittleEndianSigned) {
  // 300 is 0x012C, stored as 2C 01; -2 is 0xFFFE in 16 bits, stored as FE FF. The last two rows
  // are the ends of the int16_t range.
  const struct {
    ScoreRecord record;
    RecordBytes bytes;
  } cases[] = {
      {MakeScoreRecord("AB", 12), BytesOf("AB                  ", 12, 0)},
      {MakeScoreRecord("", 300), BytesOf("                    ", 0x2C, 0x01)},
      {MakeScoreRecord("X", -2), BytesOf("X                   ", 0xFE, 0xFF)},
      {MakeScoreRecord("MAX", 32767), BytesOf("MAX                 ", 0xFF, 0x7F)},
      {MakeScoreRecord("MIN", -32768), BytesOf("MIN                 ", 0x00, 0x80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.record));
    EXPECT_EQ(EncodeRecord(c.record), c.bytes);
    // Decoding starts from the hand-written bytes, not from the encoder's output, so a mistake
    // made the same way in both directions still shows.
    EXPECT_EQ(DecodeRecord(c.bytes), c.record);
  }
}

TEST(ScoreRecordTest, DecodingKeepsEveryByteOfTheName) {
  // The starts 0, 20, ... 240 bring each byte value into the 20-byte name field; the last run
  // passes 255 and wraps to 0.
  for (int first = 0; first < 256; first += 20) {
    RecordBytes bytes{};
    std::iota(bytes.begin(), bytes.end(), static_cast<uint8_t>(first));
    EXPECT_EQ(EncodeRecord(DecodeRecord(bytes)), bytes) << "bytes from " << first;
  }
}

TEST(ScoreRecordTest, NewRecordCutsOrPadsTheNameToTwentyBytes) {
  const struct {
    std::string_view name;
    std::string_view field;
  } cases[] = {
      {"", "                    "},
      {"Zo\x82", "Zo\x82                 "},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},
      {"  lead", "  lead              "},
  };
  for (const auto& c : cases) {
    const ScoreRecord record = MakeScoreRecord(c.name, 5);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(record.name.data()), 20), c.field)
        << "name \"" << c.name << '"';
  }
}

// 12.5 gives 12 but 13.5 gives 14: rounding halves up would fail the first, cutting the fraction
// off the second.
TEST(ScoreRecordTest, TriesRoundToNearestWithHalvesToEven) {
  const struct {
    float tries;
    int16_t stored;
  } cases[] = {{5, 5},      {12.5f, 12}, {13.5f, 14},  {12.49f, 12},     {12.51f, 13},
               {-2.5f, -2}, {0.5f, 0},   {9998, 9998}, {32766.5f, 32766}};
  for (const auto& c : cases) EXPECT_EQ(RoundTries(c.tries), c.stored) << "tries " << c.tries;
}

TEST(ScoreRecordTest, PrintsNameWithUnprintableBytesEscaped) {
  std::ostringstream out;
  // The name's own quote comes out as \x22, so it cannot be taken for the closing one.
  out << MakeScoreRecord("A\x1b\x82\"", -7);
  EXPECT_EQ(out.str(), "{\"A\\x1B\\x82\\x22                \", -7}");
}

}  // namespace
}  // namespace kelvo
