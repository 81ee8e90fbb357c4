// What the fuzz targets share: a check that stops the run with a message
// when a property of the unit under test does not hold. libFuzzer keeps the
// input that stopped it as a crash, so every failed check can be replayed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace kelvo::fuzz {

// Ends the run with what went wrong.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Ends the run with what when ok is false.
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Builds a failure message from printable parts, only when it is needed.
template <typename... Parts>
std::string Describe(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

// A byte string in a readable form: printable ASCII as itself, the rest as \xNN.
inline std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127 && b != '\\') {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace kelvo::fuzz
