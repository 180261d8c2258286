// A real run on a worker thread while this thread writes the grid file and
// reads the reports in a loop: every write of the target and of the z range
// must be a publication under the result mutex. Built under ThreadSanitizer
// too, where any unguarded write fails the run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qegridinterpolator.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using qel::Fault;
using qel::GridInterpolator;
using qel::Point2D;
using qel::Point3D;

using halvern_test::read_text;

std::string fixed4(double v) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(4) << v;
    return out.str();
}

struct GridFile {
    std::string tag;
    std::size_t columns = 0, rows = 0;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    std::string zText;  // the header's z line as written
    std::vector<double> values;
};

GridFile parse(const std::string& text) {
    GridFile f;
    std::istringstream in(text);
    in >> f.tag >> f.columns >> f.rows >> f.x0 >> f.x1 >> f.y0 >> f.y1;
    std::string lo, hi;
    in >> lo >> hi;
    f.zText = lo + " " + hi;
    f.z0 = std::strtod(lo.c_str(), nullptr);
    f.z1 = std::strtod(hi.c_str(), nullptr);
    // "%f" prints NaN as "nan" (or "-nan"), which stream extraction rejects.
    std::string word;
    while (in >> word) f.values.push_back(std::strtod(word.c_str(), nullptr));
    return f;
}

// One published state: before the iteration the stages publish values under
// the samples' z range; from the iteration on every publication carries the
// z range of its own values (written with 4 decimals, the values with 6).
testing::AssertionResult one_state(const GridFile& f, std::size_t rows, std::size_t columns,
                                   const std::string& samplesRange) {
    if (f.tag != "DSAA" || f.rows != rows || f.columns != columns) {
        return testing::AssertionFailure() << "header " << f.tag << " " << f.columns << " " << f.rows;
    }
    if (f.values.size() != rows * columns) return testing::AssertionFailure() << f.values.size() << " values";
    if (f.zText == samplesRange) return testing::AssertionSuccess();
    if (std::any_of(f.values.begin(), f.values.end(), [](double v) { return !std::isfinite(v); })) {
        return testing::AssertionFailure() << "non-finite values under the z range " << f.zText;
    }
    const auto [lo, hi] = std::minmax_element(f.values.begin(), f.values.end());
    if (std::fabs(*lo - f.z0) > 1e-4 || std::fabs(*hi - f.z1) > 1e-4) {
        return testing::AssertionFailure() << "z range " << f.zText << " but values " << *lo << " ... " << *hi;
    }
    return testing::AssertionSuccess();
}

TEST(Publication, GridFilesAndReportsDuringARealRunEachShowOneState) {
    const std::size_t rows = 81, columns = 81;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 80.0);
    std::vector<Point3D> samples;
    for (int k = 0; k < 1200; ++k) {
        const double x = u(rng), y = u(rng);
        samples.emplace_back(x, y, 50.0 + 20.0 * std::sin(x / 17.0) * std::cos(y / 23.0));
    }
    const auto [zlo, zhi] = std::minmax_element(samples.begin(), samples.end(),
                                                [](const Point3D& a, const Point3D& b) { return a.z < b.z; });
    const std::string samplesRange = fixed4(zlo->z) + " " + fixed4(zhi->z);
    auto target = std::make_shared<qel::Matrix<double>>(rows, columns);
    target->zeros();
    const std::vector<Point2D> area{{0, 0}, {80, 0}, {80, 80}, {0, 80}};
    const std::vector<Fault> faults{Fault("f", {{40.5, 20.3}, {40.5, 59.7}})};
    GridInterpolator g(samples, area, target, {}, faults);
    // Residual 0: iterate the whole pass limit, so that the run lasts.
    g.update_grid_params({{"max_iteration", std::size_t{400}}, {"residual", 0.0}});

    const fs::path dir = fs::temp_directory_path() / ("halvern_publication_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "grid.grd";

    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            g.start(qel::InterpolationMethod::MinimumCurvature);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    std::size_t writes = 0;
    bool ok = true;
    while (!done && ok) {
        g.dump_result(path.c_str(), nullptr);
        const testing::AssertionResult state = one_state(parse(read_text(path)), rows, columns, samplesRange);
        EXPECT_TRUE(state) << "write " << writes;
        ok = static_cast<bool>(state);
        ++writes;
        // The reports and the copy of the grid read the same published state.
        EXPECT_NE(g.report().find("Result information: "), std::string::npos);
        EXPECT_EQ(std::any_cast<std::size_t>(g.params()["x_nodes"]), columns);
        const auto copy = g.matrix();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->size(), rows * columns);
        g.get_progress_msg();
    }
    worker.join();
    ASSERT_FALSE(failure);
    EXPECT_TRUE(g.is_end());
    EXPECT_GT(writes, 0u);

    // After the run the file holds the target's final values.
    g.dump_result(path.c_str(), nullptr);
    const GridFile last = parse(read_text(path));
    EXPECT_TRUE(one_state(last, rows, columns, samplesRange));
    EXPECT_EQ(g.matrix(), target);
    std::size_t differing = 0;
    for (std::size_t k = 0; k < last.values.size(); ++k) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", (*target)[static_cast<long long>(k)]);
        differing += std::strtod(text, nullptr) != last.values[k];
    }
    EXPECT_EQ(differing, 0u);
    fs::remove_all(dir);
}

}  // namespace
