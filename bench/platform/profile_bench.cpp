// Cost of the profile calls on a file the size of a style folder's Skin.ini, which the
// windows read key by key at start-up.
#include "platform/Profile.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <string>

namespace {

// The path depends only on the process id, so each call overwrites the same file and the caller
// must unlink it when done. A section takes 42 lines: its header, a comment and the keys when
// there are 40.
std::string MakeIni(int sections, int keysPerSection) {
    std::string path = "/tmp/kyl_profile_bench_" + std::to_string(::getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int s = 0; s < sections; ++s) {
        std::fprintf(f, "[Section%d]\r\n; comment line\r\n", s);
        for (int k = 0; k < keysPerSection; ++k) std::fprintf(f, "Key%d = %06X\r\n", k, k * 4099);
    }
    std::fclose(f);
    return path;
}

// Looks up the last key of the last section, with the rest of the file ahead of it, and spells
// both names in another case than the file does: "section49" and "KEY39" for Section49 and Key39.
void BM_ReadLastKey(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::string path = MakeIni(sections, 40);
    const std::string section = "section" + std::to_string(sections - 1);
    char buf[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kyl::GetPrivateProfileString(section.c_str(), "KEY39", "", buf, sizeof buf, path.c_str()));
    }
    state.SetLabel(std::to_string(sections * 42) + " lines");
    ::unlink(path.c_str());
}
BENCHMARK(BM_ReadLastKey)->Arg(1)->Arg(10)->Arg(50);

void BM_WriteKey(benchmark::State& state) {
    const std::string path = MakeIni(static_cast<int>(state.range(0)), 40);
    int i = 0;
    for (auto _ : state) {
        // A new value each round, so no write repeats what the file already holds.
        const std::string value = std::to_string(++i);
        benchmark::DoNotOptimize(
            kyl::WritePrivateProfileString("Section0", "Key0", value.c_str(), path.c_str()));
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_WriteKey)->Arg(1)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
