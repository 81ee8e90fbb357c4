/*
 * Keeps a test's score file in a directory of its own and works out, apart from the program, what
 * a run should leave in that file or on the screen. The constructor makes the directory before it
 * builds the program on it, and the destructor deletes it with its contents. Score bytes are read
 * and written raw, so a test can compare them exactly with what Record builds.
 */
#include "scenario.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelvo::testing {
namespace {
std::string MakeDirectory() {
  char path[] = "/tmp/kelvo-scenario-XXXXXX";
  // mkdtemp fills in the X's in place, so path has to be a writable array.
  if (mkdtemp(path) == nullptr) std::abort();
  return path;
}
}  // namespace

// directory_ is declared before program_ in the class, so it is ready when program_ takes it.
Scenario::Scenario()
    : directory_(MakeDirectory()),
      program_(platform_, platform_, platform_, platform_, MachineFileSystem(), directory_) {}

Scenario::~Scenario() {
  std::filesystem::remove_all(directory_);
}

void Scenario::ExpectText(const TextScreen& screen, int row, int column, std::string_view utf8,
                          int colour) {
  const std::string bytes = Cp437FromUtf8(utf8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const Cell& cell = screen.At(row, column + static_cast<int>(i));
    EXPECT_EQ(cell, (Cell{static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(colour), 0}))
        << "row " << row << " column " << column + static_cast<int>(i) << " of \"" << utf8 << "\"";
  }
}

void Scenario::ExpectBlankRow(const TextScreen& screen, int row) {
  EXPECT_EQ(screen.RowText(row), std::string(static_cast<size_t>(screen.columns()), ' '))
      << "row " << row;
}

std::string Scenario::ReadScoreFile() const {
  std::ifstream in(ScorePath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Scenario::WriteScoreFile(const std::string& bytes) const {
  std::ofstream out(ScorePath(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Scenario::ScoreFileExists() const {
  return access(ScorePath().c_str(), F_OK) == 0;
}

std::string Scenario::Record(std::string_view name, int16_t tries) {
  std::string record(name.substr(0, 20));
  record.resize(20, ' ');
  const auto value = static_cast<uint16_t>(tries);
  // Low byte first: 300 is 0x012C and is stored as 2C 01.
  record.push_back(static_cast<char>(value & 0xFF));
  record.push_back(static_cast<char>(value >> 8));
  return record;
}

// The generator is taken by value, so the caller's own does not advance.
std::vector<int> Scenario::SecretsAfterSeedOne(RandomGenerator generator) {
  generator.SeedRandom(1.0);
  std::vector<int> secrets;
  for (int i = 0; i < 5; ++i) {
    const float r = generator.RandomUnit();
    // An r of 0.5 gives 100 + 450 = 550.
    secrets.push_back(100 + static_cast<int>(std::floor(r * 100.0f * 9.0f)));
  }
  return secrets;
}

void Scenario::TypeTry(int guess) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03d", guess);
  platform_.TypeEachWhenIdle(digits);
}

}  // namespace kelvo::testing
