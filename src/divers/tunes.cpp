// The tune routines. Their texts are built once, when the player is set up,
// so that playing them allocates nothing.
#include "divers/tunes.h"

namespace kelvo {

Tunes::Tunes(MusicPlayer& player)
    : player_(player),
      found_number_text_("MB X" + MusicReference(player.AddString(std::string(kFoundNumberTune)))),
      finale_text_(std::string(kFinaleFirstHalf) + std::string(kFinaleSecondHalf)) {}

void Tunes::TuneFoundNumber(MusicHost& host) {
  player_.PlayMusic(found_number_text_, host);
}

void Tunes::TuneFinale(MusicHost& host) {
  player_.PlayMusic(finale_text_, host);
}

}  // namespace kelvo
