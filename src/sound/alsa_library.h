// ALSA's library, loaded when the device is opened rather than with the
// program: a start that shows its first screen before the sound is ready
// need not wait for the loader to map it, and a system without it plays
// silent, as without a device.
#pragma once

#include <alsa/asoundlib.h>

#include <optional>

namespace kelvo {

// The functions the ALSA output calls.
struct AlsaLibrary {
  decltype(&snd_lib_error_set_handler) lib_error_set_handler;
  decltype(&snd_pcm_open) pcm_open;
  decltype(&snd_pcm_open_lconf) pcm_open_lconf;
  decltype(&snd_config_top) config_top;
  decltype(&snd_config_load) config_load;
  decltype(&snd_config_delete) config_delete;
  decltype(&snd_input_buffer_open) input_buffer_open;
  decltype(&snd_input_close) input_close;
  decltype(&snd_pcm_set_params) pcm_set_params;
  decltype(&snd_pcm_get_params) pcm_get_params;
  decltype(&snd_pcm_sw_params_sizeof) pcm_sw_params_sizeof;
  decltype(&snd_pcm_sw_params_current) pcm_sw_params_current;
  decltype(&snd_pcm_sw_params_set_start_threshold) pcm_sw_params_set_start_threshold;
  decltype(&snd_pcm_sw_params) pcm_sw_params;
  decltype(&snd_pcm_prepare) pcm_prepare;
  decltype(&snd_pcm_writei) pcm_writei;
  decltype(&snd_pcm_wait) pcm_wait;
  decltype(&snd_pcm_recover) pcm_recover;
  decltype(&snd_pcm_drop) pcm_drop;
  decltype(&snd_pcm_close) pcm_close;
};

// ALSA's library of that name, the system's by default; nothing when it
// cannot be loaded or lacks one of the functions. A library loaded stays
// loaded for the rest of the program.
std::optional<AlsaLibrary> LoadAlsaLibrary(const char* soname = "libasound.so.2");

}  // namespace kelvo
