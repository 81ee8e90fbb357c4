// The two tunes of the program: the opening of Für Elise, played during the
// intro and after each of the first four numbers found, and the opening
// motif of the Fifth Symphony, played after the fifth. Both play in the
// background.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "music/music_host.h"
#include "music/music_player.h"

namespace kelvo {

// The short tune's own string, which TuneFoundNumber names by reference.
inline constexpr std::string_view kFoundNumberTune = "o3 L8 E D+ E D+ E o2 B o3 D C L2 o2 A";
// The finale's two halves, played joined with nothing between them.
inline constexpr std::string_view kFinaleFirstHalf = "T180 o2 P2 P8 L8 GGG L2 E-";
inline constexpr std::string_view kFinaleSecondHalf = "P24 P8 L8 FFF L2 D";

class Tunes {
 public:
  // Registers the short tune's string with player.
  explicit Tunes(MusicPlayer& player);

  // Plays "MB X" and the reference to the short tune's string.
  void TuneFoundNumber(MusicHost& host);
  // Plays the finale's two halves joined, in one call.
  void TuneFinale(MusicHost& host);

 private:
  MusicPlayer& player_;
  std::string found_number_text_;
  std::string finale_text_;
};

}  // namespace kelvo
