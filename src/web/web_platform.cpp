// The web platform's side of the page. The functions in EM_JS blocks are
// the page's half of each call; the kelvo_web_ functions are what the page
// calls back. Both run on the page's one thread, the page's only while the
// program sleeps.
#include "web/web_platform.h"

#include <emscripten.h>

#include <chrono>
#include <utility>

#include "console/text_screen.h"
#include "web/web_sound.h"

namespace kelvo {
namespace {

WebPlatform* platform = nullptr;
WebSoundOutput* sound = nullptr;
char key_buffer[64];  // the bytes of the key the page hands over

// Mounts the browser's storage at directory, loads what it holds, and
// connects the page; returns once the page has its font.
EM_ASYNC_JS(void, PageConnect, (const char* directory_text), {
  const directory = UTF8ToString(directory_text);
  const scoreFile = directory + "/score.wou";
  FS.mkdir(directory);
  FS.mount(IDBFS, {}, directory);
  await new Promise((resolve) = > FS.syncfs(
                                      true, (error) = > {
                                        if (error)
                                          console.warn("kelvo340: stored scores unreadable:",
                                                       error);
                                        resolve();
                                      }));
  Module.kelvoStore = () = > {
    KelvoPage.storeBegin();
    FS.syncfs(false, (error) = > KelvoPage.storeEnd(error));
  };
  await KelvoPage.connect({
    key: (bytes) => {
      const length = Math.min(bytes.length, 64);
      HEAPU8.set(bytes.slice(0, length), _kelvo_web_key_buffer());
      _kelvo_web_key(length);
    },
    render: (frames) => {
  const ticked = _kelvo_web_sound_render(frames);
  if (ticked < 0) return null;
  const at = _kelvo_web_sound_samples() >> 1;
  const samples = new Float32Array(frames);
  for (let i = 0; i < frames; ++i) samples[i] = HEAP16[at + i] / 32768;
  return {samples, ticked};
    },
    audioStarted: (rate) => _kelvo_web_audio_started(rate),
    readScores: () => {
  try {
    return FS.readFile(scoreFile);
  } catch (error) {
    return new Uint8Array(0);
  }
    },
    writeScores: (bytes) => {
  const loaded = directory + "/score.load";
  FS.writeFile(loaded, bytes);
  FS.rename(loaded, scoreFile);
  Module.kelvoStore();
    },
});
});

// Sleeps until the page calls Module.kelvoWake or milliseconds pass (for
// ever when negative).
EM_ASYNC_JS(void, PageSleep, (double milliseconds), {
  await new Promise((resolve) = > {
    const timer = milliseconds >= 0 ? setTimeout(resolve, milliseconds) : null;
    Module.kelvoWake = () = > {
      if (timer != = null) clearTimeout(timer);
      resolve();
    };
  });
  Module.kelvoWake = null;
});

EM_JS(void, PageWake, (), {
  if (Module.kelvoWake) Module.kelvoWake();
});

EM_JS(void, PageShow,
      (int columns, int rows, const uint16_t* cells, const int* changed, int count, int shape,
       int row, int column),
      {
        const first = cells >> 1;
        KelvoScreen.show(
            columns, rows, HEAPU16.subarray(first, first + columns * rows),
            changed == = 0 ? null : HEAP32.subarray(changed >> 2, (changed >> 2) + count),
            {shape, row, column});
      });

EM_JS(void, PageCursor, (int shape, int row, int column), {
  KelvoScreen.setCursor({shape, row, column});
});

EM_JS(void, PageBell, (), { KelvoSound.bell(); });

EM_JS(void, PageEnded, (int shown), { KelvoPage.ended(shown != = 0); });

EM_JS(double, PageNow, (), { return performance.now(); });

// Tells the page the key text the decoder made of a key (for its tests).
EM_JS(void, PageKeyDecoded, (const char* text, int length),
      { KelvoPage.keyDecoded(Array.from(HEAPU8.subarray(text, text + length))); });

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
  PageConnect(scores_directory);
}

void WebPlatform::OfferRestart() {
  PageEnded(1);
  typed_.clear();
  while (typed_.empty()) Sleep(kForever);
  typed_.clear();
  PageEnded(0);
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
    PageKeyDecoded(typed_[i].text.data(), static_cast<int>(typed_[i].text.size()));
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
  PageShow(columns, rows, cells_.data(), all ? nullptr : changed.data(),
           static_cast<int>(changed.size()), ShapeNumber(cursor_), cursor_row_, cursor_column_);
}

void WebPlatform::Bell() {
  PageBell();
}

void WebPlatform::SetCursor(CursorShape shape) {
  if (shape == cursor_) return;
  cursor_ = shape;
  PageCursor(ShapeNumber(cursor_), cursor_row_, cursor_column_);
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
  sleeping_ = true;
  PageSleep(milliseconds);
  sleeping_ = false;
  woken_ = false;
}

void WebPlatform::Wake() {
  woken_ = true;
  if (sleeping_) PageWake();
}

TimePoint WebPlatform::Now() {
  return std::chrono::duration_cast<TimePoint>(
      std::chrono::duration<double, std::milli>(PageNow()));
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
