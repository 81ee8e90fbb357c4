// How fast the music string reader reads the finale, and how fast the tone
// renderer makes one second of the short tune's samples at 48 kHz (the
// rendering's share of one core is its time divided by one second).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "divers/tunes.h"
#include "music/music_player.h"
#include "music/tone_renderer.h"

namespace kelvo {
namespace {

void BM_ReadFinale(benchmark::State& state) {
  const std::string text = std::string(kFinaleFirstHalf) + std::string(kFinaleSecondHalf);
  MusicVariables variables;
  for (auto _ : state) {
    MusicState settings;
    MusicReader reader(settings, variables, text);
    int entries = 0;
    while (reader.Next().status == ReadStatus::kEntry) ++entries;
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ReadFinale);

// An output that leaves the ticking to the benchmark's renderer.
class NoOutput final : public SoundOutput {
 public:
  void Start(TickTarget&) override {}
  void Silence() override {}
};

// A host that never needs to wait: the tune plays in the background.
class NoHost final : public MusicHost {
 public:
  void WaitForMusic(const std::function<bool()>&) override {}
  [[noreturn]] void RaiseMusicError(int) override { std::abort(); }
};

void BM_RenderOneSecondOfTheShortTune(benchmark::State& state) {
  constexpr uint32_t kRate = 48000;
  std::vector<int16_t> block(kRate / 100);
  NoOutput output;
  NoHost host;
  MusicPlayer player(output);
  Tunes tunes(player);
  for (auto _ : state) {
    state.PauseTiming();
    player.StopMusic();
    tunes.TuneFoundNumber(host);
    ToneRenderer renderer(kRate);
    renderer.Start(player);
    state.ResumeTiming();
    for (int i = 0; i < 100; ++i) renderer.Render(block);
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderOneSecondOfTheShortTune)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvo
