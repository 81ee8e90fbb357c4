// The page's entry, kelvo_web_run, which the page calls once the program's
// module is ready (the module has no main: a main that returns, as one does
// at its first sleep, ends in emscripten's exit): connects the page, then
// runs the program, and after every end of it shows the line that offers to
// start again and runs it anew on the next key. The program keeps its scores in /scores, a folder
// held in memory and kept in the browser's storage.
#include <emscripten.h>

#include "game/program.h"
#include "scores/memory/memory_file_system.h"
#include "web/web_file_system.h"
#include "web/web_platform.h"
#include "web/web_sound.h"

extern "C" EMSCRIPTEN_KEEPALIVE void kelvo_web_run() {
  static kelvo::WebPlatform platform;
  static kelvo::WebSoundOutput sound(platform);
  static kelvo::MemoryFileSystem folder("/scores");
  static kelvo::WebFileSystem files(folder);
  platform.ConnectPage(sound, "/scores");
  for (;;) {
    {
      kelvo::Program program(platform, platform, platform, sound, files, "/scores");
      program.Run();
    }
    platform.OfferRestart();
  }
}
