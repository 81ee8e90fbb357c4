// The web platform's side of the page. The kelvo_page_ functions
// (web_bridge.js) are the page's half of each call; the kelvo_web_ functions
// at the end are what the page calls back. Both run on the page's one
// thread, the page's only while the program sleeps.
#include "web/web_platform.h"

#include <emscripten.h>

#include <chrono>
#include <utility>

#include "console/text_screen.h"
#include "web/web_bridge.h"
#include "web/web_sound.h"

namespace kelvo {
namespace {

WebPlatform* platform = nullptr;
WebSoundOutput* sound = nullptr;
char key_buffer[64];  // the bytes of the key the page hands over

// A sleep at least this long (or one without end) waits for the player:
// the line at the cursor is read as far as it is written. Shorter ones are
// the pauses between the letters of a banner.
constexpr double kReadingWaitMs = 500;

uint16_t PackCell(const Cell& cell) {
  return static_cast<uint16_t>(cell.glyph | (cell.foreground & 0x1F) << 8 |
                               (cell.background & 0x7) << 13);
}

int ShapeNumber(CursorShape shape) {
  switch (shape) {
    case CursorShape::kHidden:
      return 0;
    case CursorShape::kUnderline:
      return 1;
    case CursorShape::kBlock:
      return 2;
  }
  return 0;
}

}  // namespace

void WebPlatform::ConnectPage(WebSoundOutput& output, const char* scores_directory) {
  platform = this;
  sound = &output;
  kelvo_page_connect(scores_directory);
}

void WebPlatform::OfferRestart() {
  // The page tells which key counts: one pressed once the line shows, never
  // the repeats of a key held down from before.
  restart_ = false;
  kelvo_page_ended(1);
  while (!restart_) Sleep(kForever);
  typed_.clear();
  kelvo_page_ended(0);
}

void WebPlatform::Restart() {
  restart_ = true;
  Wake();
}

void WebPlatform::SetKeysRead(KeysRead keys) {
  kelvo_page_keys_read(static_cast<int>(keys));
}

void WebPlatform::TakeKeyBytes(std::string_view bytes) {
  const TimePoint now = Now();
  const size_t first = typed_.size();
  if (bytes.empty()) {
    typed_.push_back(KeyEvent{{}, now});
  } else {
    decoder_.Feed(bytes, now, typed_);
    decoder_.Expire(TimePoint::max(), typed_);  // each event is a whole key: a lone ESC is Esc
  }
  for (size_t i = first; i < typed_.size(); ++i) {
    kelvo_page_key_decoded(typed_[i].text.data(), static_cast<int>(typed_[i].text.size()));
  }
  Wake();
}

void WebPlatform::Show(const TextScreen& screen) {
  const int columns = screen.columns();
  const int rows = screen.rows();
  const size_t count = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  const bool all = screen.all_changed() || cells_.size() != count;
  cells_.resize(count);
  const auto pack = [&](int index) {
    cells_[static_cast<size_t>(index)] =
        PackCell(screen.At(index / columns + 1, index % columns + 1));
  };
  if (all) {
    for (int index = 0; index < static_cast<int>(count); ++index) pack(index);
  } else {
    for (int index : screen.changed_cells()) pack(index);
  }
  cursor_row_ = screen.cursor_row();
  cursor_column_ = screen.cursor_column();
  const std::vector<int>& changed = screen.changed_cells();
  kelvo_page_show(columns, rows, cells_.data(), all ? 1 : 0, changed.data(),
                  static_cast<int>(changed.size()), ShapeNumber(cursor_), cursor_row_,
                  cursor_column_);
  reading_.Update(screen, spoken_);
  SendSpoken();
}

void WebPlatform::SendSpoken() {
  for (const SpokenLine& line : spoken_) {
    kelvo_page_say(line.text.data(), static_cast<int>(line.text.size()), line.continues ? 1 : 0);
  }
  spoken_.clear();
}

void WebPlatform::Bell() {
  kelvo_page_bell();
}

void WebPlatform::SetCursor(CursorShape shape) {
  if (shape == cursor_) return;
  cursor_ = shape;
  kelvo_page_cursor(ShapeNumber(cursor_), cursor_row_, cursor_column_);
}

void WebPlatform::ReadKeys(std::vector<KeyEvent>& out) {
  for (KeyEvent& event : typed_) out.push_back(std::move(event));
  typed_.clear();
}

void WebPlatform::Sleep(TimePoint deadline) {
  if (woken_ || !typed_.empty()) {
    woken_ = false;
    return;
  }
  double milliseconds = -1;
  if (deadline != kForever) {
    const TimePoint now = Now();
    if (deadline <= now) return;
    milliseconds = std::chrono::duration<double, std::milli>(deadline - now).count();
  }
  if (milliseconds < 0 || milliseconds >= kReadingWaitMs) {
    reading_.Flush(spoken_);
    SendSpoken();
  }
  sleeping_ = true;
  kelvo_page_sleep(milliseconds);
  sleeping_ = false;
  woken_ = false;
}

void WebPlatform::Wake() {
  woken_ = true;
  if (sleeping_) kelvo_page_wake();
}

TimePoint WebPlatform::Now() {
  return std::chrono::duration_cast<TimePoint>(
      std::chrono::duration<double, std::milli>(kelvo_page_now()));
}

}  // namespace kelvo

// What the page calls.
extern "C" {

EMSCRIPTEN_KEEPALIVE char* kelvo_web_key_buffer() {
  return kelvo::key_buffer;
}

EMSCRIPTEN_KEEPALIVE void kelvo_web_key(int length) {
  if (kelvo::platform == nullptr || length < 0 || length > 64) return;
  kelvo::platform->TakeKeyBytes(std::string_view(kelvo::key_buffer, static_cast<size_t>(length)));
}

EMSCRIPTEN_KEEPALIVE void kelvo_web_restart() {
  if (kelvo::platform != nullptr) kelvo::platform->Restart();
}

EMSCRIPTEN_KEEPALIVE void kelvo_web_wake() {
  if (kelvo::platform != nullptr) kelvo::platform->Wake();
}

EMSCRIPTEN_KEEPALIVE int kelvo_web_sound_render(int frames) {
  if (kelvo::sound == nullptr || frames <= 0) return -1;
  return kelvo::sound->Render(frames);
}

EMSCRIPTEN_KEEPALIVE const int16_t* kelvo_web_sound_samples() {
  return kelvo::sound == nullptr ? nullptr : kelvo::sound->samples();
}

EMSCRIPTEN_KEEPALIVE void kelvo_web_audio_started(int sample_rate) {
  if (kelvo::sound != nullptr && sample_rate > 0) {
    kelvo::sound->AudioStarted(static_cast<uint32_t>(sample_rate));
  }
}

EMSCRIPTEN_KEEPALIVE void kelvo_web_sound_timer() {
  if (kelvo::sound != nullptr) kelvo::sound->TimerFired();
}

}  // extern "C"
