// The page's entry: connects the page, then runs the program, and after
// every end of it shows the line that offers to start again and runs it
// anew on the next key. The program keeps its scores in /scores, a folder
// held in memory and kept in the browser's storage.
#include "game/program.h"
#include "scores/memory/memory_file_system.h"
#include "web/web_file_system.h"
#include "web/web_platform.h"
#include "web/web_sound.h"

int main() {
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
