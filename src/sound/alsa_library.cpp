/*
 * Loads the ALSA library at run time and gathers the functions the program calls into one
 * structure of pointers. The result is all or nothing: a library that cannot be opened, or that
 * lacks one of the names, gives nullopt, so a caller that gets a value can call through each
 * pointer looked up here.
 */
#include "sound/alsa_library.h"

#include <dlfcn.h>

namespace kelvo {

namespace {

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  // The pointer type is deduced from the field, and the cast checks nothing, so each field's type
  // must match the library's real signature.
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

std::optional<AlsaLibrary> LoadAlsaLibrary(const char* soname) {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's names from libraries loaded afterwards.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::nullopt;
  AlsaLibrary alsa{};
  const bool found = Find(library, "snd_lib_error_set_handler", alsa.lib_error_set_handler) &&
                     Find(library, "snd_pcm_open", alsa.pcm_open) &&
                     Find(library, "snd_pcm_open_lconf", alsa.pcm_open_lconf) &&
                     Find(library, "snd_config_top", alsa.config_top) &&
                     Find(library, "snd_config_load", alsa.config_load) &&
                     Find(library, "snd_config_delete", alsa.config_delete) &&
                     Find(library, "snd_input_buffer_open", alsa.input_buffer_open) &&
                     Find(library, "snd_input_close", alsa.input_close) &&
                     Find(library, "snd_pcm_set_params", alsa.pcm_set_params) &&
                     Find(library, "snd_pcm_get_params", alsa.pcm_get_params) &&
                     Find(library, "snd_pcm_sw_params_sizeof", alsa.pcm_sw_params_sizeof) &&
                     Find(library, "snd_pcm_sw_params_current", alsa.pcm_sw_params_current) &&
                     Find(library, "snd_pcm_sw_params_set_start_threshold",
                          alsa.pcm_sw_params_set_start_threshold) &&
                     Find(library, "snd_pcm_sw_params", alsa.pcm_sw_params) &&
                     Find(library, "snd_pcm_prepare", alsa.pcm_prepare) &&
                     Find(library, "snd_pcm_writei", alsa.pcm_writei) &&
                     Find(library, "snd_pcm_wait", alsa.pcm_wait) &&
                     Find(library, "snd_pcm_recover", alsa.pcm_recover) &&
                     Find(library, "snd_pcm_drop", alsa.pcm_drop) &&
                     Find(library, "snd_pcm_close", alsa.pcm_close);
  if (!found) {
    dlclose(library);
    return std::nullopt;
  }
  // The library stays loaded here, because closing it could leave the pointers dangling.
  return alsa;
}

}  // namespace kelvo
