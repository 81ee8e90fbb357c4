// A small program for the terminal tests: it takes over the terminal as the
// game does and writes each key text it reads, in its readable form, one a
// line, to keys.txt in the current directory, until q. A character typed
// whose byte is below 32 is written "glyph#" and its byte, to tell it from
// the control key with that byte.
#include <clocale>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/key_text.h"
#include "console/text_screen.h"
#include "terminal/terminal.h"

int main() {
  std::setlocale(LC_ALL, "");
  std::string error;
  std::unique_ptr<kelvo::Terminal> terminal = kelvo::Terminal::Open(error);
  if (!terminal) return 1;
  kelvo::TextScreen screen(80, 25);
  for (char c : std::string("keys")) screen.PutGlyph(static_cast<uint8_t>(c));
  terminal->Show(screen);
  std::ofstream out("keys.txt");
  std::vector<kelvo::KeyEvent> events;
  for (;;) {
    terminal->Sleep(kelvo::kForever);
    events.clear();
    terminal->ReadKeys(events);
    for (const kelvo::KeyEvent& event : events) {
      if (event.text == "q") return 0;
      const bool glyph = event.character && static_cast<uint8_t>(event.text[0]) < 32;
      out << (glyph ? "glyph#" + std::to_string(static_cast<uint8_t>(event.text[0]))
                    : kelvo::DescribeKey(event.text))
          << std::endl;
    }
    if (terminal->TerminationSignal() != 0) return 1;
  }
}
