// The real terminal on a pseudo-terminal: each test forks a child whose
// controlling terminal, standard input and output are a fresh pty, runs the
// Terminal there, and reports what it saw through a pipe; the parent plays
// the user at the pty's other end. This reaches what tmux can show only
// through the program's behaviour: key reading, the escape delay, Wake,
// signals, a terminal that goes away, and restoring the modes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "console/text_screen.h"
#include "terminal/system_clock.h"
#include "terminal/terminal.h"

namespace kelvo {
namespace {

using std::chrono::milliseconds;

// The child's side: writes its report to the pipe.
struct Child {
  int report_fd;
  void Say(const std::string& line) const {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t n = write(report_fd, text.data(), text.size());
  }
};

// A child process on a pty of its own, and the parent's end of it.
class PtyChild {
 public:
  // Starts body in a child whose terminal is a new 80 x 25 pty.
  explicit PtyChild(const std::function<void(const Child&)>& body) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    tcgetattr(master_, &initial_modes_);
    const std::string slave_name = ptsname(master_);
    int report[2];
    if (pipe(report) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      close(report[0]);
      setsid();
      const int slave = open(slave_name.c_str(), O_RDWR);  // becomes the controlling tty
      winsize size{25, 80, 0, 0};
      ioctl(slave, TIOCSWINSZ, &size);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      dup2(slave, STDERR_FILENO);
      if (slave > STDERR_FILENO) close(slave);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("ESCDELAY");
      std::setlocale(LC_ALL, "C.UTF-8");
      body(Child{report[1]});
      _exit(0);
    }
    close(report[1]);
    report_ = report[0];
  }

  // The pty's modes before the child started.
  const termios& initial_modes() const { return initial_modes_; }

  // The pty's modes as the terminal side sees them.
  termios Modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
  }

  // Everything the child has written to the terminal so far.
  const std::string& drawn() const { return drawn_; }

  ~PtyChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    close(report_);
  }

  // Types bytes at the terminal.
  void Type(const std::string& bytes) {
    [[maybe_unused]] ssize_t n = write(master_, bytes.data(), bytes.size());
  }

  // Closes the terminal's far end, as when its window is closed.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // The next line of the child's report, reading (and dropping) what it
  // draws meanwhile unless told not to; empty after a timeout.
  std::string NextLine(milliseconds timeout = milliseconds(5000), bool read_terminal = true) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const size_t newline = lines_.find('\n');
      if (newline != std::string::npos) {
        std::string line = lines_.substr(0, newline);
        lines_.erase(0, newline + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd fds[2] = {{report_, POLLIN, 0}, {read_terminal ? master_ : -1, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      if (fds[1].revents != 0) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) drawn_.append(buffer, static_cast<size_t>(n));
      }
      if (fds[0].revents != 0) {
        const ssize_t n = read(report_, buffer, sizeof buffer);
        if (n <= 0) return {};
        lines_.append(buffer, static_cast<size_t>(n));
      }
    }
  }

  // Waits, reading what the child draws, until it stops; false when it
  // ends or has not stopped within timeout.
  bool WaitForStop(milliseconds timeout = milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      NextLine(milliseconds(10));
      int status = 0;
      const pid_t changed = waitpid(pid_, &status, WNOHANG | WUNTRACED);
      if (changed == pid_) return WIFSTOPPED(status);
    }
    return false;
  }

  // Bytes the child has written to the terminal and nobody has read.
  int Unread() const {
    int count = 0;
    ioctl(master_, FIONREAD, &count);
    return count;
  }

  // Waits for the child to end without reading the terminal; its wait
  // status, or -1 when it is still running after timeout.
  int WaitUnread(milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(milliseconds(5));
    }
    pid_ = -1;
    return status;
  }

  pid_t pid() const { return pid_; }

  // Waits for the child to end; returns its wait status.
  int Wait() {
    int status = 0;
    while (true) {
      NextLine(milliseconds(10));  // keeps the pty drained
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
    }
    pid_ = -1;
    return status;
  }

 private:
  int master_ = -1;
  int report_ = -1;
  pid_t pid_ = -1;
  std::string lines_;
  std::string drawn_;
  termios initial_modes_{};
};

// True when two sets of terminal modes are the same.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Opens the terminal in the child, or reports why not and ends it.
std::unique_ptr<Terminal> OpenIn(const Child& child) {
  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::Open(error);
  if (!terminal) {
    child.Say("open failed: " + error);
    _exit(1);
  }
  return terminal;
}

// Sleeps and reads until keys come or the time is up; returns their
// descriptions separated by blanks.
std::string WaitForKeys(Terminal& terminal, milliseconds limit) {
  const TimePoint give_up = MonotonicNow() + limit;
  std::vector<KeyEvent> keys;
  while (keys.empty() && MonotonicNow() < give_up) {
    terminal.Sleep(give_up);
    terminal.ReadKeys(keys);
  }
  std::string out;
  for (const KeyEvent& key : keys) out += (out.empty() ? "" : " ") + DescribeKey(key.text);
  return out;
}

// CPU time the process has used, user and system.
milliseconds CpuTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return milliseconds(usage.ru_utime.tv_sec * 1000 + usage.ru_utime.tv_usec / 1000 +
                      usage.ru_stime.tv_sec * 1000 + usage.ru_stime.tv_usec / 1000);
}

TEST(TerminalOnPty, ReadsKeysAndWaitsTheEscapeDelayForALoneEscape) {
  PtyChild pty([](const Child& child) {
    auto terminal = OpenIn(child);
    child.Say("ready");
    child.Say(WaitForKeys(*terminal, milliseconds(3000)));
    const TimePoint before = MonotonicNow();
    child.Say("ready");
    child.Say(WaitForKeys(*terminal, milliseconds(3000)));
    const auto waited = std::chrono::duration_cast<milliseconds>(MonotonicNow() - before);
    child.Say(waited >= milliseconds(25) ? "waited" : "too soon");
  });
  ASSERT_EQ(pty.NextLine(), "ready");
  pty.Type("\x1b[A");
  EXPECT_EQ(pty.NextLine(), "0;72");
  ASSERT_EQ(pty.NextLine(), "ready");
  pty.Type("\x1b");
  EXPECT_EQ(pty.NextLine(), "^[");
  EXPECT_EQ(pty.NextLine(), "waited");
}

TEST(TerminalOnPty, SleepReturnsAtItsDeadlineWithoutSpinning) {
  PtyChild pty([](const Child& child) {
    auto terminal = OpenIn(child);
    const milliseconds cpu_before = CpuTime();
    const TimePoint start = MonotonicNow();
    const TimePoint deadline = start + milliseconds(300);
    while (MonotonicNow() < deadline) terminal->Sleep(deadline);
    const auto slept = std::chrono::duration_cast<milliseconds>(MonotonicNow() - start);
    child.Say(slept < milliseconds(1000) ? "on time" : "late");
    child.Say(CpuTime() - cpu_before < milliseconds(50) ? "idle" : "busy");
  });
  EXPECT_EQ(pty.NextLine(), "on time");
  EXPECT_EQ(pty.NextLine(), "idle");
}

TEST(TerminalOnPty, WakeFromAnotherThreadEndsASleepForEver) {
  PtyChild pty([](const Child& child) {
    auto terminal = OpenIn(child);
    std::thread waker([&] {
      std::this_thread::sleep_for(milliseconds(100));
      terminal->Wake();
    });
    terminal->Sleep(kForever);
    waker.join();
    child.Say("woken");
  });
  EXPECT_EQ(pty.NextLine(), "woken");
}

TEST(TerminalOnPty, TerminationSignalEndsASleepAndIsReported) {
  PtyChild pty([](const Child& child) {
    auto terminal = OpenIn(child);
    child.Say("before " + std::to_string(terminal->TerminationSignal()));
    std::thread sender([] {
      std::this_thread::sleep_for(milliseconds(100));
      kill(getpid(), SIGTERM);
    });
    while (terminal->TerminationSignal() == 0) terminal->Sleep(kForever);
    sender.join();
    child.Say("after " + std::to_string(terminal->TerminationSignal()));
  });
  EXPECT_EQ(pty.NextLine(), "before 0");
  EXPECT_EQ(pty.NextLine(), "after " + std::to_string(SIGTERM));
}

TEST(TerminalOnPty, ATerminalThatGoesAwayEndsTheProgramWithoutSpinning) {
  PtyChild pty([](const Child& child) {
    auto terminal = OpenIn(child);
    signal(SIGHUP, SIG_IGN);  // only the lost input can tell
    child.Say("ready");
    const milliseconds cpu_before = CpuTime();
    int sleeps = 0;
    const TimePoint give_up = MonotonicNow() + milliseconds(3000);
    std::vector<KeyEvent> keys;
    while (terminal->TerminationSignal() == 0 && MonotonicNow() < give_up) {
      terminal->Sleep(give_up);
      terminal->ReadKeys(keys);
      ++sleeps;
    }
    child.Say("signal " + std::to_string(terminal->TerminationSignal()));
    child.Say(CpuTime() - cpu_before < milliseconds(200) ? "idle" : "busy");
  });
  ASSERT_EQ(pty.NextLine(), "ready");
  std::this_thread::sleep_for(milliseconds(50));
  pty.HangUp();
  EXPECT_EQ(pty.NextLine(), "signal " + std::to_string(SIGHUP));
  EXPECT_EQ(pty.NextLine(), "idle");
}

TEST(TerminalOnPty, RestorePutsTheModesBackAndCanBeCalledTwice) {
  PtyChild pty([](const Child& child) {
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    auto terminal = OpenIn(child);
    termios during{};
    tcgetattr(STDIN_FILENO, &during);
    child.Say((during.c_lflag & (ICANON | ECHO | ISIG)) == 0 ? "raw" : "not raw");
    TextScreen screen(40, 25);
    terminal->Show(screen);
    terminal->Restore();
    terminal->Restore();
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    child.Say(SameModes(before, after) ? "restored" : "changed");
  });
  EXPECT_EQ(pty.NextLine(), "raw");
  EXPECT_EQ(pty.NextLine(), "restored");
}

TEST(TerminalOnPty, ATooSmallTerminalGetsTheNoticeAndNoRequestToGrow) {
  PtyChild pty([](const Child& child) {
    auto terminal = OpenIn(child);
    TextScreen screen(80, 50);
    terminal->Show(screen);
    child.Say(terminal->Fits() ? "fits" : "too small");
    terminal->Restore();
    child.Say("done");
  });
  EXPECT_EQ(pty.NextLine(), "too small");
  EXPECT_EQ(pty.NextLine(), "done");
  EXPECT_NE(pty.drawn().find("Celle-ci a 80 colonnes"), std::string::npos) << "no notice";
  // The window-size request of xterm: CSI 8 ; rows ; columns t.
  EXPECT_EQ(pty.drawn().find("\x1b[8;"), std::string::npos) << "the terminal was asked to grow";
}

TEST(TerminalOnPty, OpenSaysWhyTheTerminalsDescriptionCouldNotBeRead) {
  const struct {
    const char* what;
    void (*prepare)();
    const char* error;
  } cases[] = {
      {"a name the terminfo database lacks", [] { setenv("TERM", "kelvo-no-such-terminal", 1); },
       "terminal inconnu : kelvo-no-such-terminal"},
      {"no file descriptor left to read it",
       [] {
         const rlimit limit{16, 16};
         setrlimit(RLIMIT_NOFILE, &limit);
         std::vector<int> held;
         for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
         close(held.back());  // room for the wake pipe, and no more
         close(held[held.size() - 2]);
       },
       "la description du terminal xterm-256color n'a pu \xc3\xaatre lue : "},
  };
  for (const auto& c : cases) {
    PtyChild pty([&c](const Child& child) {
      c.prepare();
      std::string error;
      child.Say(Terminal::Open(error) == nullptr ? error : "opened");
    });
    EXPECT_EQ(pty.NextLine().substr(0, std::strlen(c.error)), c.error) << c.what;
  }
}

TEST(TerminalOnPty, OpenRefusesInputThatIsNotATerminal) {
  PtyChild pty([](const Child& child) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    std::string error;
    child.Say(Terminal::Open(error) == nullptr && !error.empty() ? "refused" : "opened");
  });
  EXPECT_EQ(pty.NextLine(), "refused");
}

TEST(TerminalOnPty, ACrashPutsTheTerminalBackAndStillKills) {
  PtyChild pty([](const Child& child) {
    auto terminal = OpenIn(child);
    child.Say("ready");
    WaitForKeys(*terminal, milliseconds(3000));  // the parent's go
    raise(SIGABRT);
    child.Say("survived");
  });
  const termios& before = pty.initial_modes();
  ASSERT_EQ(pty.NextLine(), "ready");
  EXPECT_FALSE(SameModes(pty.Modes(), before)) << "the terminal was not in raw mode";
  pty.Type("x");
  const int status = pty.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
  EXPECT_TRUE(SameModes(pty.Modes(), before)) << "the modes were not restored";
  // xterm's way back to the main screen and to a visible cursor; neither is
  // sent while the program runs.
  EXPECT_NE(pty.drawn().find("\x1b[?1049l"), std::string::npos) << "no return to the main screen";
  EXPECT_NE(pty.drawn().find("\x1b[?25h"), std::string::npos) << "the cursor stays hidden";
}

// Gives the pty the game's size, so that the view draws instead of the
// notice.
void MakeRoomForTheGame() {
  const winsize size{50, 80, 0, 0};
  ioctl(STDIN_FILENO, TIOCSWINSZ, &size);
}

TEST(TerminalOnPty, ATerminationSignalEndsTheProgramWithinTwoSecondsWhenNobodyReadsTheTerminal) {
  for (const int sent : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sent));
    PtyChild pty([](const Child& child) {
      MakeRoomForTheGame();
      auto terminal = OpenIn(child);
      child.Say("drawing");
      // Whole screens, each of other glyphs, until a signal comes; then the
      // end the program takes: the terminal restored, the signal raised.
      TextScreen screen(80, 50);
      for (uint8_t glyph = 'a'; terminal->TerminationSignal() == 0;
           glyph = glyph == 'z' ? 'a' : static_cast<uint8_t>(glyph + 1)) {
        for (int row = 1; row <= 50; ++row) {
          for (int column = 1; column <= 80; ++column) {
            screen.MoveCursor(row, column);
            screen.PutGlyph(glyph);
          }
        }
        terminal->Show(screen);
        screen.ForgetChanges();
      }
      const int received = terminal->TerminationSignal();
      terminal->Restore();
      signal(received, SIG_DFL);
      raise(received);
    });
    ASSERT_EQ(pty.NextLine(milliseconds(5000), false), "drawing");
    // The terminal is full once what the program writes stops piling up.
    int unread = -1;
    for (int look = 0; look < 100 && pty.Unread() != unread; ++look) {
      unread = pty.Unread();
      std::this_thread::sleep_for(milliseconds(200));
    }
    ASSERT_GT(unread, 0) << "nothing was drawn";
    const auto sent_at = std::chrono::steady_clock::now();
    kill(pty.pid(), sent);
    const int status = pty.WaitUnread(milliseconds(5000));
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent_at);
    ASSERT_NE(status, -1) << "still running 5 s after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sent) << "status " << status;
    EXPECT_LT(took, milliseconds(2000));
    EXPECT_TRUE(SameModes(pty.Modes(), pty.initial_modes())) << "the modes were not restored";
  }
}

TEST(TerminalOnPty, AStopGivesTheCursorShapeBackAndAContinueTakesItAgain) {
  // As a shell runs a job: the program in a process group of its own, in
  // the terminal's foreground, under a parent of the same session, so that
  // a stop applies to it (in an orphaned group it would be dropped).
  PtyChild pty([](const Child& child) {
    MakeRoomForTheGame();
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDIN_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
      auto terminal = OpenIn(child);
      terminal->SetCursor(CursorShape::kUnderline);  // as the name prompt waits
      child.Say("ready " + std::to_string(getpid()));
      child.Say(WaitForKeys(*terminal, milliseconds(10000)));
      termios modes{};
      tcgetattr(STDIN_FILENO, &modes);
      child.Say((modes.c_lflag & (ICANON | ECHO | ISIG)) == 0 ? "raw" : "not raw");
      _exit(0);
    }
    setpgid(job, job);
    int status = 0;
    while (waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) child.Say("stopped");
  });
  const std::string ready = pty.NextLine();
  ASSERT_EQ(ready.substr(0, 6), "ready ");
  const pid_t job = std::stoi(ready.substr(6));
  EXPECT_NE(pty.drawn().find("\x1b[3 q"), std::string::npos) << "no underline cursor";

  const size_t before_stop = pty.drawn().size();
  kill(job, SIGTSTP);
  EXPECT_EQ(pty.NextLine(), "stopped");
  pty.NextLine(milliseconds(100));  // what it wrote before it stopped
  const std::string at_stop = pty.drawn().substr(before_stop);
  EXPECT_NE(at_stop.find("\x1b[2 q"), std::string::npos) << "the shape was not given back";
  EXPECT_NE(at_stop.find("\x1b[?1049l"), std::string::npos) << "no return to the main screen";
  EXPECT_TRUE(SameModes(pty.Modes(), pty.initial_modes())) << "the modes were not given back";

  const size_t before_continue = pty.drawn().size();
  kill(job, SIGCONT);
  for (int wait = 0;
       wait < 300 && pty.drawn().find("\x1b[3 q", before_continue) == std::string::npos; ++wait) {
    pty.NextLine(milliseconds(10));
  }
  const std::string after = pty.drawn().substr(before_continue);
  EXPECT_NE(after.find("\x1b[?1049h"), std::string::npos) << "the alternate screen was not taken";
  EXPECT_NE(after.find("\x1b[3 q"), std::string::npos) << "the underline was not taken again";
  pty.Type("x");
  EXPECT_EQ(pty.NextLine(), "'x'");
  EXPECT_EQ(pty.NextLine(), "raw");
  kill(job, SIGKILL);
}

}  // namespace
}  // namespace kelvo
