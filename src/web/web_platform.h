// The browser page as the program's machine: the canvas that shows the
// console's cells, the page's key events, the one way of sleeping and the
// page's clock. Everything here runs on the page's one thread: the program
// runs until it sleeps, and the page's events (keys, the sound's requests,
// timers) run only while it sleeps, each waking it when the program may
// have something to do. A sleep gives the thread back to the browser
// through emscripten's Asyncify, so a waiting program costs no processor.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "console/spoken_lines.h"
#include "keys/key_decoder.h"

namespace kelvo {

class WebSoundOutput;

class WebPlatform final : public Display, public KeySource, public Clock {
 public:
  WebPlatform() = default;
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  // Connects the page's events to this platform and sound, mounts the
  // browser's storage at scores_directory and loads it; returns once the
  // page is ready to draw.
  void ConnectPage(WebSoundOutput& sound, const char* scores_directory);

  // Shows the page's line that offers to start again, waits until the page
  // reports a key pressed once it shows (Restart), and hides it.
  void OfferRestart();
  // The player asks to start again. Called from the page.
  void Restart();

  // The bytes of one key as a terminal sends them; empty for a key that
  // gives no code. Called from the page.
  void TakeKeyBytes(std::string_view bytes);

  // Display
  void Show(const TextScreen& screen) override;
  bool Fits() const override { return true; }  // the page scales the screen to any window
  void Bell() override;
  void SetCursor(CursorShape shape) override;

  // KeySource
  void ReadKeys(std::vector<KeyEvent>& out) override;
  void Sleep(TimePoint deadline) override;
  void Wake() override;
  int TerminationSignal() override { return 0; }  // a page is closed, never signalled
  void SetKeysRead(KeysRead keys) override;

  // Clock
  TimePoint Now() override;

 private:
  // Sends the cursor's shape and place to the page.
  void SendCursor(int row, int column);
  // Hands the page the lines read since the last call, for its live region.
  void SendSpoken();

  KeyDecoder decoder_;
  std::vector<KeyEvent> typed_;  // decoded, not yet read
  bool woken_ = false;           // a Wake came since the last sleep
  bool sleeping_ = false;        // the program is inside Sleep
  bool restart_ = false;         // the page reported the key that starts again
  CursorShape cursor_ = CursorShape::kHidden;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  std::vector<uint16_t> cells_;   // glyph | foreground << 8 | background << 13
  std::vector<int32_t> changed_;  // the indexes of the cells sent
  SpokenLines reading_;           // the lines written, for screen readers
  std::vector<SpokenLine> spoken_;
};

}  // namespace kelvo
