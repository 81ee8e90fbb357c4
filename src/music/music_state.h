// The values shared by the music string reader, the queue and the tick: the
// player's settings, carried from one string to the next for the whole run,
// and one tone entry of the queue. Plain values with equality and a printable
// form, so that tests compare them whole.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace kelvo {

// The timer clock that tones and ticks are counted against, in Hz.
inline constexpr uint32_t kTimerClockHz = 1193180;
// The timer divisor of the music tick: one tick every 2048/1193180 s.
inline constexpr uint32_t kTickDivisor = 2048;
// The divisor of gaps and pauses: about 66 kHz, far above hearing.
inline constexpr uint16_t kSilentDivisor = 18;

// How much of a note's time sounds.
enum class Articulation : uint8_t { kNormal, kLegato, kStaccato };

// Whether PlayMusic waits for the music (foreground) or returns once it is
// queued (background).
enum class PlayMode : uint8_t { kForeground, kBackground };

// The player's settings; the defaults are the start values.
struct MusicState {
  uint8_t tempo = 120;  // quarter notes per minute, 32 to 255
  uint8_t octave = 4;   // octave of the note letters, 0 to 6
  uint8_t length = 4;   // default length, 1 to 64: 1/n of a whole note
  Articulation articulation = Articulation::kNormal;
  PlayMode mode = PlayMode::kForeground;
  bool operator==(const MusicState&) const = default;
};

// One entry of the queue: a note's sounding part or a pause (kind 1), or the
// silent gap after a note (kind 0).
struct ToneEntry {
  uint8_t kind = 0;
  uint16_t ticks = 0;    // how long it lasts, in music ticks
  uint16_t divisor = 0;  // the tone: 1193180 / divisor Hz; kSilentDivisor is silence
  bool operator==(const ToneEntry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ToneEntry& entry);
std::ostream& operator<<(std::ostream& os, const MusicState& state);

}  // namespace kelvo
