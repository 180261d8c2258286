// The tool's sample reader over files of realistic lines ("x,y,z" with two
// to four decimals, a comment and blank lines among them). 10 million lines
// should take a few seconds at most.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sample_points.h"

namespace {

// Writes `lines` sample lines into a temporary file once per size and returns
// its name; the file is removed at exit.
std::string sampleFile(std::size_t lines) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("halvern-bench-" + std::to_string(getpid()) + "-" +
                                                    std::to_string(lines) + ".csv"))
            .string();
    if (std::filesystem::exists(path)) return path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return path;
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> xy(0.0, 100000.0);
    std::uniform_real_distribution<double> z(-3000.0, 3000.0);
    std::fputs("# x,y,z\n", file);
    for (std::size_t i = 0; i < lines; ++i) {
        if (i % 1000 == 999) std::fputs("\n", file);
        std::fprintf(file, "%.2f,%.2f,%.4f\n", xy(random), xy(random), z(random));
    }
    std::fclose(file);
    static std::vector<std::string> made;
    if (made.empty()) {
        std::atexit([] {
            for (const std::string& p : made) std::remove(p.c_str());
        });
    }
    made.push_back(path);
    return path;
}

void BM_ReadSamplePoints(benchmark::State& state) {
    const std::size_t lines = static_cast<std::size_t>(state.range(0));
    const std::string path = sampleFile(lines);
    for (auto _ : state) {
        halvern::SampleReadStats stats;
        const std::vector<qel::Point3D> points = halvern::readSamplePoints(path, &stats);
        benchmark::DoNotOptimize(points.data());
        if (points.size() != lines) state.SkipWithError("not every line was read");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

BENCHMARK(BM_ReadSamplePoints)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// The reader's floor: the same file read in chunks and every line's three
// fields converted by std::from_chars into a list reserved once and reused,
// without the checks of the reader (blanks, comments, the plain form, finite
// values) and without fresh memory for the list.
void BM_ReadFloorFromChars(benchmark::State& state) {
    const std::size_t lines = static_cast<std::size_t>(state.range(0));
    const std::string path = sampleFile(lines);
    std::vector<qel::Point3D> points;
    points.reserve(lines + 1);
    std::vector<char> buffer(std::size_t{1} << 20);
    for (auto _ : state) {
        points.clear();
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::size_t kept = 0;
        for (;;) {
            const std::size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file);
            const char* p = buffer.data();
            const char* const end = p + kept + got;
            for (;;) {
                const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                if (feed == nullptr) break;
                double v[3] = {0, 0, 0};
                const char* field = p;
                for (double& value : v) {
                    field = std::from_chars(field, feed, value).ptr;
                    if (field < feed) ++field;
                }
                if (feed > p && *p != '#') points.emplace_back(v[0], v[1], v[2]);
                p = feed + 1;
            }
            kept = static_cast<std::size_t>(end - p);
            std::memmove(buffer.data(), p, kept);
            if (got == 0) break;
        }
        std::fclose(file);
        benchmark::DoNotOptimize(points.data());
        if (points.size() != lines) state.SkipWithError("not every line was read");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

BENCHMARK(BM_ReadFloorFromChars)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
