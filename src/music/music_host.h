// What the music player needs of the program around it: a way to wait for
// the tick without spinning, watching the keyboard for the break, and a way
// to end the program with an error report. The console provides both.
#pragma once

#include <functional>

namespace kelvo {

class MusicHost {
 public:
  virtual ~MusicHost() = default;
  // Sleeps until done() is true. A break typed meanwhile ends the program
  // with the break report and does not return.
  virtual void WaitForMusic(const std::function<bool()>& done) = 0;
  // Ends the program with the error report for code; does not return.
  [[noreturn]] virtual void RaiseMusicError(int code) = 0;
};

}  // namespace kelvo
