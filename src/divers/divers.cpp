/*
 * Writes banners and empty lines through the console, under a module scope that makes error
 * reports name DIVERS. The key wait turns the time until a key arrives into a poll count, and that
 * count becomes the generator's next seed.
 */
#include "divers/divers.h"

#include <cmath>

namespace kelvo {
namespace {
constexpr double kPollsPerSecond = 100000.0;
constexpr float kPollCountLimit = 16777216.0f;  // 2^24: a single-precision count stops there
}  // namespace

int RoundToInt(float value) {
  return static_cast<int>(std::nearbyint(value));
}

void Divers::SpacedBanner(std::string_view text, float row, float column, float colour,
                          std::string_view slow) {
  Console::ModuleScope scope(console_, ReportModule::kDivers);
  console_.Locate(RoundToInt(row), RoundToInt(column));
  console_.SetColor(RoundToInt(colour));
  const size_t length = text.size();
  for (size_t i = 0; i < length; ++i) {
    console_.PrintItem(text.substr(i, 1), Ending::kStay);
    console_.PrintItem(" ", Ending::kStay);
    if (slow == kYes) console_.Pause(1);
  }
}

void Divers::BlankLines(float n) {
  Console::ModuleScope scope(console_, ReportModule::kDivers);
  const float count = n;
  for (float i = 1; i <= count; i += 1) console_.PrintItem("", Ending::kNewLine);
}

float Divers::PollCount(TimePoint waited) {
  if (waited.count() <= 0) return 1.0f;
  const double seconds = static_cast<double>(waited.count()) / 1e9;
  // Half a second gives 1 + 50000 = 50001. The cap is reached after about 168 seconds.
  const double polls = 1.0 + std::floor(seconds * kPollsPerSecond);
  if (polls >= kPollCountLimit) return kPollCountLimit;
  return static_cast<float>(polls);
}

void Divers::WaitKeySeed(KeyText& key) {
  Console::ModuleScope scope(console_, ReportModule::kDivers);
  const TimePoint started = console_.Now();
  float count = 1.0f;
  // A key already waiting counts as one poll. Otherwise the wait is measured up to OldestKeyTime,
  // not to the moment this code resumes, so the time must be read before PollKey fetches the key.
  if (!console_.OldestKeyTime()) {
    console_.WaitForKey();
    count = PollCount(*console_.OldestKeyTime() - started);
  }
  key = console_.PollKey();
  random_.SeedRandom(static_cast<double>(count));
}

}  // namespace kelvo
