// Fuzzes the music string reader and the music player with any bytes.
//
// The reader reads the whole input as one music string. "X" and "="
// references can name a few variables: 1 the short tune, 2 to 4 numbers
// (180, 300 and -1), 5 a string that names itself, 6 the input itself.
// Every entry, the error and the settings left are checked against the
// notation's rules; when the input holds no reference, the same string with
// its letters in the other case, or without its blanks and tabs, must read
// the same.
//
// The player plays the input's lines one after the other ("\n" begins no
// command), with 1 the short tune and 2 a string that names itself, on an
// output whose ticks run only while the player waits and when the run
// drains the music at the end. Every tick heard must be the next tick of
// the entries that the reader gives for those lines, the player stops only
// once all of them have sounded, and each PlayMusic returns exactly when
// its mode says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "music/music_host.h"
#include "music/music_player.h"
#include "music/music_reader.h"
#include "music/music_state.h"
#include "music/sound_output.h"

namespace kelvo::fuzz {
namespace {

constexpr std::string_view kShortTune = "o3 L8 E D+ E D+ E o2 B o3 D C L2 o2 A";
constexpr uint16_t kSilence = 18;
constexpr size_t kQueueEntries = 38;
// A whole note at tempo 32 with any number of dots lasts under 6000 units;
// legato, all of it sounds, at 1.5 ticks a unit.
constexpr uint16_t kLongestTicks = 8998;
// Lines whose music would take longer are read but not played.
constexpr uint64_t kTickBudget = 200000;
constexpr size_t kMostLines = 16;

// The divisors of the 84 notes, from the frequencies of octave 6 halved
// once per octave down, the last bit shifted out rounding up.
std::set<uint16_t> NoteDivisors() {
  constexpr uint32_t kOctaveSix[12] = {4186, 4435, 4699, 4978, 5274, 5588,
                                       5920, 6272, 6645, 7040, 7459, 7902};
  std::set<uint16_t> divisors;
  for (int octave = 0; octave <= 6; ++octave) {
    const int shift = 6 - octave;
    for (uint32_t hz : kOctaveSix) {
      const uint32_t f = shift == 0 ? hz : (hz >> shift) + ((hz >> (shift - 1)) & 1);
      divisors.insert(static_cast<uint16_t>(1193180 / f));
    }
  }
  return divisors;
}

const std::set<uint16_t>& Divisors() {
  static const std::set<uint16_t> divisors = NoteDivisors();
  return divisors;
}

// What reading one string gives.
struct Reading {
  std::vector<ToneEntry> entries;
  int error = 0;
  MusicState state;  // the settings after the string, or at its error
  bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  out << "error " << reading.error << ", " << reading.state << ", entries";
  for (const ToneEntry& entry : reading.entries) out << ' ' << entry;
  return out;
}

uint64_t TotalTicks(const std::vector<ToneEntry>& entries) {
  uint64_t total = 0;
  for (const ToneEntry& entry : entries) total += entry.ticks;
  return total;
}

// Reads text from start to its end or its error; after either, the reader
// must give the same again.
Reading Read(const MusicState& start, const MusicVariables& variables, std::string_view text) {
  Reading reading;
  MusicState state = start;
  MusicReader reader(state, variables, text);
  ReadStep step;
  for (step = reader.Next(); step.status == ReadStatus::kEntry; step = reader.Next()) {
    reading.entries.push_back(step.entry);
  }
  if (step.status == ReadStatus::kError) reading.error = step.error;
  for (int again = 0; again < 2; ++again) {
    const ReadStep repeated = reader.Next();
    Check(repeated.status == step.status && repeated.error == step.error,
          "the reader gave something new after its end or its error");
  }
  reading.state = state;
  return reading;
}

// The duration units of a part that lasts ticks (u units give u + u / 2 ticks).
uint32_t UnitsOf(uint16_t ticks) {
  return (2u * ticks + 1) / 3;
}

// Checks each entry, the error and the settings of a reading.
void CheckReading(const Reading& reading, bool has_references) {
  const int error = reading.error;
  Check(error == 0 || error == 5 || error == 7 || error == 13, "an error code other than 5, 7, 13");
  if (error == 7 || error == 13) {
    Check(has_references, "error 7 or 13 from a string without references");
  }
  const ToneEntry* previous = nullptr;
  for (const ToneEntry& entry : reading.entries) {
    if (entry.ticks == 0 || entry.ticks > kLongestTicks || entry.ticks % 3 == 2) {
      Fail(Describe("an entry of impossible length: ", entry));
    }
    if (entry.kind == 1) {
      if (entry.divisor != kSilence && !Divisors().contains(entry.divisor)) {
        Fail(Describe("a note of no pitch: ", entry));
      }
    } else if (entry.kind == 0) {
      if (entry.divisor != kSilence) Fail(Describe("a gap that sounds: ", entry));
      const bool after_note = previous && previous->kind == 1 && previous->divisor != kSilence;
      if (!after_note) Fail(Describe("a gap after no note: ", entry));
      if (3 * UnitsOf(entry.ticks) > UnitsOf(previous->ticks)) {
        Fail(Describe("a gap longer than a quarter of its note: ", *previous, " ", entry));
      }
    } else {
      Fail(Describe("an entry of kind ", int{entry.kind}));
    }
    previous = &entry;
  }
  const MusicState& state = reading.state;
  Check(state.tempo >= 32, "tempo below 32");
  Check(state.octave <= 6, "octave above 6");
  Check(state.length >= 1 && state.length <= 64, "default length outside 1 to 64");
}

// The text with every ASCII letter in the other case.
std::string SwapCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// The text without its blanks and tabs.
std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

// The text without the blanks and tabs at its end.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// Keeps text as the string variable with handle expected.
void AddString(MusicVariables& variables, std::string text, uint16_t expected) {
  Check(variables.AddString(std::move(text)) == expected, "handles are not given in turn");
}

void AddNumber(MusicVariables& variables, int32_t value, uint16_t expected) {
  Check(variables.AddNumber(value) == expected, "handles are not given in turn");
}

// Reads the input as one string and checks what it gives.
void FuzzReader(std::string_view input) {
  MusicVariables variables;
  AddString(variables, std::string(kShortTune), 1);
  AddNumber(variables, 180, 2);
  AddNumber(variables, 300, 3);
  AddNumber(variables, -1, 4);
  AddString(variables, "X" + MusicReference(5), 5);
  AddString(variables, std::string(input), 6);

  const bool has_references = input.find_first_of("xX=") != std::string_view::npos;
  const Reading reading = Read(MusicState{}, variables, input);
  CheckReading(reading, has_references);
  if (has_references) return;

  const Reading swapped = Read(MusicState{}, variables, SwapCase(input));
  if (!(swapped == reading)) {
    Fail(Describe("the case of letters changed the reading: ", reading, " / ", swapped));
  }
  const Reading trimmed = Read(MusicState{}, variables, WithoutTrailingBlanks(input));
  const Reading compact = Read(MusicState{}, variables, WithoutBlanks(input));
  if (!(compact == trimmed)) {
    Fail(Describe("blanks changed the reading: ", trimmed, " / ", compact));
  }
}

// What the player should sound: every entry queued so far, and how far
// the ticks heard have gone through them.
class ExpectedMusic {
 public:
  void Add(const std::vector<ToneEntry>& entries) {
    entries_.insert(entries_.end(), entries.begin(), entries.end());
    if (!entries.empty()) playing_ = true;
  }

  // Takes the tone heard after one tick: the next tick of the entries, or
  // 0 when the player stopped on it.
  void Hear(uint16_t divisor) {
    if (divisor == 0) {
      Check(AllSounded(), "the player stopped before its entries had sounded");
      stopped_ = true;
      playing_ = false;
      return;
    }
    if (begun_ > 0 && !stopped_ && heard_of_last_ < entries_[begun_ - 1].ticks) {
      if (divisor != entries_[begun_ - 1].divisor) {
        Fail(Describe("entry ", begun_ - 1, " ", entries_[begun_ - 1], " broken off by divisor ",
                      divisor, " after ", heard_of_last_, " ticks"));
      }
      ++heard_of_last_;
      return;
    }
    Check(begun_ < entries_.size(), "the player sounded more than was queued");
    if (divisor != entries_[begun_].divisor) {
      Fail(Describe("entry ", begun_, " ", entries_[begun_], " sounded as divisor ", divisor));
    }
    ++begun_;
    heard_of_last_ = 1;
    stopped_ = false;
  }

  bool AllSounded() const {
    return begun_ == entries_.size() && (begun_ == 0 || heard_of_last_ == entries_.back().ticks);
  }
  // Ticks left of the entry now sounding, as the tick counts them.
  uint32_t TicksLeft() const {
    if (begun_ == 0 || stopped_) return 0;
    return entries_[begun_ - 1].ticks - heard_of_last_ + 1;
  }
  size_t NotBegun() const { return entries_.size() - begun_; }
  size_t WaitingNotes() const {
    return static_cast<size_t>(std::count_if(entries_.begin() + static_cast<ptrdiff_t>(begun_),
                                             entries_.end(),
                                             [](const ToneEntry& e) { return e.kind == 1; }));
  }
  // Where a foreground PlayMusic returns: at most one note still to begin
  // and at most one tick left of the one sounding.
  bool ForegroundDone() const { return WaitingNotes() <= 1 && TicksLeft() <= 1; }
  bool playing() const { return playing_; }

 private:
  std::vector<ToneEntry> entries_;
  size_t begun_ = 0;
  uint32_t heard_of_last_ = 0;
  bool stopped_ = true;
  bool playing_ = false;
};

// An output that ticks only when stepped, checking each tick against the
// expected music and the ticks that the player says only count down.
class SteppedOutput final : public SoundOutput {
 public:
  explicit SteppedOutput(ExpectedMusic& expected) : expected_(expected) {}

  void Start(TickTarget& target) override {
    if (ticking_) return;
    target_ = &target;
    ticking_ = true;
    quiet_left_ = 0;
  }
  void Silence() override { ticking_ = false; }

  bool ticking() const { return ticking_; }
  uint64_t ticks() const { return ticks_; }

  // Runs one tick; returns whether the player had said that it only
  // counts down.
  bool Step() {
    Check(ticks_ < kTickBudget + 1000, "the music ran longer than its entries");
    if (quiet_left_ == 0) {
      quiet_left_ = target_->TicksUntilEvent();
      Check(quiet_left_ >= 1, "TicksUntilEvent gave 0");
    }
    const bool quiet = quiet_left_ > 1;
    --quiet_left_;
    const uint16_t before = target_->Divisor();
    ticking_ = target_->Tick();
    const uint16_t after = target_->Divisor();
    ++ticks_;
    Check(ticking_ == (after != 0), "the tick went on without a tone or stopped with one");
    if (quiet) Check(ticking_ && after == before, "a tick said to count down changed the tone");
    if (!ticking_) quiet_left_ = 0;
    expected_.Hear(after);
    return quiet;
  }

 private:
  ExpectedMusic& expected_;
  TickTarget* target_ = nullptr;
  bool ticking_ = false;
  uint32_t quiet_left_ = 0;  // ticks until the next event, this one included
  uint64_t ticks_ = 0;
};

struct RaisedError {
  int code;
};

// A host whose waits step the output until the player's condition holds.
class SteppedHost final : public MusicHost {
 public:
  SteppedHost(SteppedOutput& output, const ExpectedMusic& expected)
      : output_(output), expected_(expected) {}

  void WaitForMusic(const std::function<bool()>& done) override {
    last_wait_ticks_ = 0;
    while (!done()) {
      Check(output_.ticking(), "a wait for the music would never end");
      done_before_last_tick_ = expected_.ForegroundDone();
      const bool quiet = output_.Step();
      ++last_wait_ticks_;
      ++call_ticks_;
      if (quiet) Check(!done(), "a wait ended on a tick said to count down");
    }
  }
  [[noreturn]] void RaiseMusicError(int code) override { throw RaisedError{code}; }

  void BeginCall() { call_ticks_ = last_wait_ticks_ = 0; }
  uint64_t call_ticks() const { return call_ticks_; }
  uint64_t last_wait_ticks() const { return last_wait_ticks_; }
  // Whether the foreground condition already held before the last tick.
  bool done_before_last_tick() const { return done_before_last_tick_; }

 private:
  SteppedOutput& output_;
  const ExpectedMusic& expected_;
  uint64_t call_ticks_ = 0;
  uint64_t last_wait_ticks_ = 0;
  bool done_before_last_tick_ = false;
};

// The input's lines, at most kMostLines of them.
std::vector<std::string_view> Lines(std::string_view input) {
  std::vector<std::string_view> lines;
  while (lines.size() < kMostLines) {
    const size_t end = input.find('\n');
    lines.push_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return lines;
}

// Checks how one PlayMusic that returned left the player and the music.
void CheckReturn(const MusicPlayer& player, const Reading& reading, const SteppedHost& host,
                 const ExpectedMusic& expected) {
  if (!(player.state() == reading.state)) {
    Fail(Describe("the player's settings ", player.state(), " differ from the reader's ",
                  reading.state));
  }
  if (reading.state.mode == PlayMode::kForeground) {
    Check(expected.ForegroundDone(), "a foreground PlayMusic returned too early");
    if (host.last_wait_ticks() > 0) {
      Check(!host.done_before_last_tick(), "a foreground PlayMusic waited a tick too long");
    }
  } else if (host.call_ticks() > 0) {
    // It waited for room: it returns as soon as its last entry is queued.
    Check(expected.NotBegun() == kQueueEntries, "a background PlayMusic waited too long");
  }
  Check(player.MusicPlaying() == expected.playing(), "MusicPlaying is not what has been queued");
}

// Plays the input's lines in turn and drains the music.
void FuzzPlayer(std::string_view input) {
  const std::vector<std::string_view> lines = Lines(input);
  MusicVariables variables;
  AddString(variables, std::string(kShortTune), 1);
  AddString(variables, "X" + MusicReference(2), 2);

  std::vector<Reading> readings;
  MusicState state;
  uint64_t total_ticks = 0;
  for (std::string_view line : lines) {
    readings.push_back(Read(state, variables, line));
    state = readings.back().state;
    total_ticks += TotalTicks(readings.back().entries);
    if (readings.back().error != 0) break;
  }
  if (total_ticks > kTickBudget) return;

  ExpectedMusic expected;
  SteppedOutput output(expected);
  SteppedHost host(output, expected);
  MusicPlayer player(output);
  player.InitMusic();
  Check(player.AddString(std::string(kShortTune)) == 1, "handles are not given in turn");
  Check(player.AddString("X" + MusicReference(2)) == 2, "handles are not given in turn");

  for (size_t i = 0; i < readings.size(); ++i) {
    expected.Add(readings[i].entries);
    host.BeginCall();
    try {
      player.PlayMusic(lines[i], host);
    } catch (const RaisedError& raised) {
      if (raised.code != readings[i].error) {
        Fail(Describe("PlayMusic raised ", raised.code, " where the reader gives ",
                      readings[i].error));
      }
      // The program ends here; its exit path stops the music.
      player.StopMusic();
      Check(!player.MusicPlaying() && player.Divisor() == 0 && !output.ticking(),
            "StopMusic left the music sounding");
      return;
    }
    Check(readings[i].error == 0, "PlayMusic returned from a string with an error");
    CheckReturn(player, readings[i], host, expected);
  }
  while (output.ticking()) output.Step();
  Check(expected.AllSounded(), "the music stopped before its end");
  Check(!player.MusicPlaying() && player.Divisor() == 0, "the player stopped with music on");
}

}  // namespace
}  // namespace kelvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kelvo::fuzz::FuzzReader(input);
  kelvo::fuzz::FuzzPlayer(input);
  return 0;
}
