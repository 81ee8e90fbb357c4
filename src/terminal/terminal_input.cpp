// The terminal's keys and the program's one sleep. Keys are the raw bytes
// of the tty on standard input, read with poll and read and turned into key
// texts by the decoder; a sleep is one ppoll on the tty and the wake pipe.
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "console/cp437.h"
#include "terminal/system_clock.h"
#include "terminal/terminal_internal.h"

namespace kelvo {
namespace {

// The escape delay in force: ESCDELAY in milliseconds when the user set it.
TimePoint EscapeDelay() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return KeyDecoder::kDefaultEscapeDelay;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return KeyDecoder::kDefaultEscapeDelay;
  return std::chrono::milliseconds(ms);
}

// True when the locale's character set is UTF-8.
bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The code page 437 byte of each high byte of a single-byte locale.
std::array<int, 128> HighBytesOfLocale() {
  std::array<int, 128> table{};
  for (int b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t c = 0;
    std::mbstate_t state{};
    const size_t n = std::mbrtowc(&c, &byte, 1, &state);
    table[static_cast<size_t>(b - 0x80)] = n == 1 ? UnicodeToCp437(static_cast<char32_t>(c)) : -1;
  }
  return table;
}

// The terminal's key capabilities and the keys they stand for.
struct KeyCapability {
  const char* name;
  KeyText key;
};

// Gives the decoder the sequences that the terminal's description names.
void AddTerminalKeys(KeyDecoder& decoder) {
  const KeyCapability capabilities[] = {
      {"kcuu1", SpecialKey(scan::kUp)},       {"kcud1", SpecialKey(scan::kDown)},
      {"kcub1", SpecialKey(scan::kLeft)},     {"kcuf1", SpecialKey(scan::kRight)},
      {"khome", SpecialKey(scan::kHome)},     {"kend", SpecialKey(scan::kEnd)},
      {"kpp", SpecialKey(scan::kPageUp)},     {"knp", SpecialKey(scan::kPageDown)},
      {"kich1", SpecialKey(scan::kInsert)},   {"kdch1", SpecialKey(scan::kDelete)},
      {"kLFT5", SpecialKey(scan::kCtrlLeft)}, {"kRIT5", SpecialKey(scan::kCtrlRight)},
      {"kHOM5", SpecialKey(scan::kCtrlHome)}, {"kEND5", SpecialKey(scan::kCtrlEnd)},
      {"kf11", SpecialKey(scan::kF11)},       {"kf12", SpecialKey(scan::kF12)},
      {"kcbt", SpecialKey(scan::kShiftTab)},  {"kent", CharKey(key::kEnter)},
  };
  for (const KeyCapability& capability : capabilities) {
    decoder.AddSequence(Capability(capability.name), capability.key);
  }
  for (int n = 1; n <= 10; ++n) {
    const std::string name = "kf" + std::to_string(n);
    decoder.AddSequence(Capability(name.c_str()),
                        SpecialKey(static_cast<uint8_t>(scan::kF1 + n - 1)));
  }
}

}  // namespace

// --- Terminal: keys and sleeping -----------------------------------------------

void Terminal::ReadKeys(std::vector<KeyEvent>& out) {
  state_->FollowSignals();
  state_->input.Read(out);
}

void Terminal::Sleep(TimePoint deadline) {
  State& s = *state_;
  if (s.FollowSignals()) return;
  if (TerminationSignalReceived() != 0) return;
  s.input.Sleep(deadline, s.wake);
  s.FollowSignals();
}

void Terminal::Wake() {
  WakeUp();
}

int Terminal::TerminationSignal() {
  return TerminationSignalReceived();
}

// --- The input ---------------------------------------------------------------

void TerminalInput::Prepare() {
  decoder_.set_escape_delay(EscapeDelay());
  decoder_.set_utf8(LocaleIsUtf8());
  if (!LocaleIsUtf8()) decoder_.SetHighBytes(HighBytesOfLocale());
  AddTerminalKeys(decoder_);
}

void TerminalInput::Read(std::vector<KeyEvent>& out) {
  char buffer[512];
  // Bounded so that a flood of input cannot hold the program here.
  for (int reads = 0; reads < 64 && !hung_up_; ++reads) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) break;
    if ((input.revents & POLLIN) == 0) {
      HangUp();
      break;
    }
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)), MonotonicNow(), out);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      HangUp();
    }
  }
  decoder_.Expire(MonotonicNow(), out);
}

void TerminalInput::Sleep(TimePoint deadline, WakePipe& wake) {
  if (const auto escape = decoder_.deadline()) deadline = std::min(deadline, *escape);
  timespec timeout{};
  timespec* wait = nullptr;
  if (deadline != kForever) {
    const TimePoint left = deadline - MonotonicNow();
    if (left <= TimePoint::zero()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timeout.tv_sec = static_cast<time_t>(seconds.count());
    timeout.tv_nsec = static_cast<long>((left - seconds).count());
    wait = &timeout;
  }
  pollfd fds[2] = {{hung_up_ ? -1 : STDIN_FILENO, POLLIN, 0}, {wake.read_end(), POLLIN, 0}};
  if (ppoll(fds, 2, wait, nullptr) > 0) {
    if (fds[1].revents != 0) wake.Drain();
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) HangUp();
  }
}

void TerminalInput::HangUp() {
  hung_up_ = true;
  NoteHangUp();
}

}  // namespace kelvo
