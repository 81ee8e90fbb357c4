// Printable forms of the music values, for test failure messages.
#include "music/music_state.h"

#include <ostream>

namespace kelvo {

namespace {

// The name of an articulation as the "M" command spells it.
char ArticulationLetter(Articulation articulation) {
  switch (articulation) {
    case Articulation::kNormal:
      return 'N';
    case Articulation::kLegato:
      return 'L';
    case Articulation::kStaccato:
      return 'S';
  }
  return '?';
}

}  // namespace

// Writes an entry as {kind, ticks, divisor}.
std::ostream& operator<<(std::ostream& os, const ToneEntry& entry) {
  return os << "{kind " << static_cast<int>(entry.kind) << ", " << entry.ticks << " ticks, divisor "
            << entry.divisor << "}";
}

// Writes the settings in the notation's own letters.
std::ostream& operator<<(std::ostream& os, const MusicState& state) {
  return os << "{T" << static_cast<int>(state.tempo) << " O" << static_cast<int>(state.octave)
            << " L" << static_cast<int>(state.length) << " M"
            << ArticulationLetter(state.articulation) << " M"
            << (state.mode == PlayMode::kForeground ? 'F' : 'B') << "}";
}

}  // namespace kelvo
