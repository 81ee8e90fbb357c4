// The program's error codes and their French texts: the one table of them.
// The layers that can fail (the console's operations, the music string
// reader, the score file) give these codes; the console's error report
// shows the text. The texts are written here in UTF-8; the console turns
// them into code page 437 bytes for the screen.
#pragma once

#include <string_view>

namespace kelvo {

namespace error {
inline constexpr int kIllegalCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kDiskFull = 61;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPathFileAccess = 75;
}  // namespace error

struct ErrorEntry {
  int code;
  std::string_view text;  // UTF-8
};

inline constexpr ErrorEntry kErrorTable[] = {
    {error::kIllegalCall, "Appel de fonction interdit"},
    {error::kOutOfMemory, "Mémoire insuffisante"},
    {error::kTypeMismatch, "Types incompatibles"},
    {error::kDiskFull, "Disque saturé"},
    {error::kTooManyFiles, "Trop de fichiers"},
    {error::kPathFileAccess, "Erreur de chemin d'accès/d'accès au fichier"},
};

// The UTF-8 text of code, or empty for a code that has none.
constexpr std::string_view ErrorTextUtf8(int code) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.code == code) return entry.text;
  }
  return {};
}

}  // namespace kelvo
