#pragma once
// The tool's convergence table: cases of sample patterns, cell ratios and
// faults (some with a throw) over the square [0, 1000]^2, written as the
// files the program reads, and the error of a written DSAA grid against
// the case's analytic surface. The tests (settled_runs_test.cpp) run them on
// small grids, bench/settled_table.cpp on larger ones beside GMT surface.
//
// The program derives its row count from the samples' aspect and grids the
// -d area; a case sets its rows through one sample outside the area, which
// widens the extent and is dropped before the gridding.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "convergence_cases.h"

namespace halvern_test {

enum class Pattern {
    Uniform,    // uniform over the square
    Clustered,  // a few tight clusters, the rest of the square empty
    Tracks,     // dense along parallel survey lines, wide gaps between them
};

struct ToolFault {
    std::vector<qel::Point2D> line;  // unit coordinates; straight, or monotone in x
    double lift = 0.0;               // throw: the side left of the line (seen from its first point) is raised
};

struct ToolCase {
    std::string name;
    Pattern pattern;
    double perCell;  // samples per cell
    double r;        // cell ratio: x spacing / y spacing
    std::size_t n;   // about n x n cells
    std::vector<ToolFault> faults = {};
};

// A straight fault at `degrees` from the x axis through a point near the
// square's centre that is no node of the table's grids, so that the side of
// a node is never in doubt.
inline ToolFault fault_at(double degrees, double lift, double shift = 0.0) {
    const double a = degrees * std::numbers::pi / 180.0, c = 0.75 * std::cos(a), s = 0.75 * std::sin(a);
    // Shifted across the line by `shift` (unit coordinates).
    const double x = 0.5037 - shift * std::sin(a), y = 0.4971 + shift * std::cos(a);
    return {{{x - c, y - s}, {x + c, y + s}}, lift};
}

// Whether p (world coordinates) lies left of the line: by the segment over
// p's x for a polyline monotone in x, by the line itself when straight.
inline bool left_of(const qel::Point2D& p, const std::vector<qel::Point2D>& unitLine) {
    std::size_t k = 0;
    while (unitLine.size() > 2 && k + 2 < unitLine.size() && p.x > unitLine[k + 1].x * 1000.0) ++k;
    const double ax = unitLine[k].x * 1000.0, ay = unitLine[k].y * 1000.0;
    const double bx = unitLine[k + 1].x * 1000.0, by = unitLine[k + 1].y * 1000.0;
    return (bx - ax) * (p.y - ay) - (by - ay) * (p.x - ax) > 0.0;
}

// The case's analytic surface: the table's smooth one plus each fault's throw.
inline double case_surface(const ToolCase& c, double x, double y) {
    double z = table_surface(x, y);
    for (const ToolFault& f : c.faults)
        if (f.lift != 0.0 && left_of({x, y}, f.line)) z += f.lift;
    return z;
}

inline std::vector<qel::Point2D> pattern_xy(const ToolCase& c, unsigned seed) {
    const auto [cx, cy] = table_cells(c.r, c.n);
    const auto count = static_cast<std::size_t>(std::lround(c.perCell * static_cast<double>(cx * cy)));
    std::vector<qel::Point2D> xy;
    if (c.pattern == Pattern::Uniform) {
        // The library table's samples: they depend on the count and seed only.
        const double density = static_cast<double>(count) / static_cast<double>(c.n * c.n);
        for (const qel::Point3D& p : table_samples(density, c.n, seed)) xy.emplace_back(p.x, p.y);
        return xy;
    }
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    if (c.pattern == Pattern::Clustered) {
        // Six clusters of about a twentieth of the side across.
        std::vector<qel::Point2D> centres;
        for (int k = 0; k < 6; ++k) centres.emplace_back(u(gen), u(gen));
        std::normal_distribution<double> spread(0.0, 50.0);
        while (xy.size() < count) {
            const qel::Point2D& m = centres[xy.size() % centres.size()];
            const double x = m.x + spread(gen), y = m.y + spread(gen);
            if (x >= 0.0 && x <= 1000.0 && y >= 0.0 && y <= 1000.0) xy.emplace_back(x, y);
        }
        return xy;
    }
    // Tracks at 20 degrees to the y axis, 1/9 of the side apart, each
    // sampled evenly with a little jitter across it.
    const double a = 20.0 * std::numbers::pi / 180.0, tx = std::sin(a), ty = std::cos(a);
    const double spacing = 1000.0 / 9.0, length = 1500.0;
    std::normal_distribution<double> jitter(0.0, 2.0);
    const auto perTrack = static_cast<double>(count) / 13.0;
    for (int t = -4; t < 9 && xy.size() < count; ++t) {
        const double ox = (t + 0.5) * spacing, step = length / perTrack;
        for (double s = 0.0; s < length; s += step) {
            const double x = ox + s * tx + jitter(gen) * ty, y = s * ty - jitter(gen) * tx;
            if (x >= 0.0 && x <= 1000.0 && y >= 0.0 && y <= 1000.0) xy.emplace_back(x, y);
        }
    }
    return xy;
}

// The grid the program writes for a case: x nodes and the rows the widened
// extent gives.
struct ToolGrid {
    std::size_t columns, rows;
};

inline ToolGrid case_grid(const ToolCase& c) {
    const auto [cx, cy] = table_cells(c.r, c.n);
    return {cx + 1, cy + 1};
}

// Writes the case's samples ("x,y,z" lines) and faults (BLN) into `folder`;
// returns the words of its program run (without -r and -i).
inline std::vector<std::string> write_case(const ToolCase& c, const std::string& folder, const std::string& grid,
                                           unsigned seed = 1) {
    const ToolGrid g = case_grid(c);
    // rows = ceil(ey / (ex / columns)): aim at the middle of the step.
    const double wanted = (static_cast<double>(g.rows) - 0.5) / static_cast<double>(g.columns);
    const double ex = wanted < 1.0 ? 1000.0 / wanted : 1000.0, ey = wanted < 1.0 ? 1000.0 : 1000.0 * wanted;
    std::ofstream points(folder + "/points.csv");
    points.precision(17);
    const auto put = [&](double x, double y) { points << x << ',' << y << ',' << case_surface(c, x, y) << '\n'; };
    put(0.0, 0.0);
    put(ex, ey);  // outside the area: sets the extent only
    for (const qel::Point2D& p : pattern_xy(c, seed)) put(p.x, p.y);
    std::vector<std::string> words{"-s",         folder + "/points.csv", "-o", grid, "-x", std::to_string(g.columns),
                                   "-d",         "0,0,1000,1000",        "-n", "0"};
    if (!c.faults.empty()) {
        std::ofstream bln(folder + "/faults.bln");
        bln.precision(17);
        // The reader ends a block at an empty line only: without one the
        // next header would be read as a vertex of this block.
        int k = 0;
        for (const ToolFault& f : c.faults) {
            bln << f.line.size() << ",1,F" << ++k << '\n';
            for (const qel::Point2D& p : f.line) bln << p.x * 1000.0 << ',' << p.y * 1000.0 << '\n';
            bln << '\n';
        }
        words.insert(words.end(), {"-a", folder + "/faults.bln"});
    }
    return words;
}

// A DSAA grid as written: nodes row by row from y_min; empty when unreadable.
struct DsaaGrid {
    std::size_t columns = 0, rows = 0;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::vector<double> z;
};

inline DsaaGrid read_dsaa(const std::string& path) {
    std::ifstream in(path);
    std::string tag;
    DsaaGrid g;
    double z0 = 0, z1 = 0;
    if (!(in >> tag) || tag != "DSAA" || !(in >> g.columns >> g.rows >> g.x0 >> g.x1 >> g.y0 >> g.y1 >> z0 >> z1))
        return {};
    std::string word;
    while (in >> word) g.z.push_back(std::strtod(word.c_str(), nullptr));
    if (g.z.size() != g.columns * g.rows) return {};
    return g;
}

// Error against the analytic surface over the finite nodes, and over those
// two cells (of the longer side) or more from every fault, where the throw
// is not smeared over the cell it crosses.
struct GridError {
    double rms = 0.0, largest = 0.0;
    double rmsFar = 0.0, largestFar = 0.0;
    std::size_t nonFinite = 0;  // non-finite or blank (|z| >= 1e29)
};

class ErrorSum {
public:
    ErrorSum(const ToolCase& c, double cell) : case_(c), reach_(2.0 * cell) {}
    void add(double x, double y, double v) {
        if (!std::isfinite(v) || std::fabs(v) >= 1e29) {
            ++e_.nonFinite;
            return;
        }
        const double d = std::fabs(v - case_surface(case_, x, y));
        all_.add(d, e_.largest);
        bool away = true;
        for (const ToolFault& f : case_.faults)
            for (std::size_t k = 0; k + 1 < f.line.size(); ++k)
                away = away && segment_distance({x, y}, {f.line[k].x * 1000.0, f.line[k].y * 1000.0},
                                                {f.line[k + 1].x * 1000.0, f.line[k + 1].y * 1000.0}) >= reach_;
        if (away) far_.add(d, e_.largestFar);
    }
    GridError result() const {
        GridError e = e_;
        e.rms = all_.rms();
        e.rmsFar = far_.rms();
        return e;
    }

private:
    struct Squares {
        double sum = 0.0;
        std::size_t count = 0;
        void add(double d, double& largest) {
            sum += d * d;
            ++count;
            largest = std::max(largest, d);
        }
        double rms() const { return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0; }
    };
    const ToolCase& case_;
    double reach_;
    Squares all_, far_;
    GridError e_;
};

inline GridError error_of(const ToolCase& c, const DsaaGrid& g) {
    const double dx = (g.x1 - g.x0) / static_cast<double>(g.columns - 1);
    const double dy = (g.y1 - g.y0) / static_cast<double>(g.rows - 1);
    ErrorSum sum(c, std::max(dx, dy));
    for (std::size_t i = 0; i < g.rows; ++i)
        for (std::size_t j = 0; j < g.columns; ++j)
            sum.add(g.x0 + dx * static_cast<double>(j), g.y0 + dy * static_cast<double>(i), g.z[i * g.columns + j]);
    return sum.result();
}

// The largest difference between two grids of one shape.
inline double largest_difference(const DsaaGrid& a, const DsaaGrid& b) {
    if (a.z.size() != b.z.size()) return std::numeric_limits<double>::infinity();
    double d = 0.0;
    for (std::size_t k = 0; k < a.z.size(); ++k) d = std::max(d, std::fabs(a.z[k] - b.z[k]));
    return d;
}

// The table's cases at about n x n cells: `dense` samples per cell in the
// dense row, `common` in the uniform and clustered ones.
inline std::vector<ToolCase> tool_cases(std::size_t n, double dense, double common = 0.3) {
    const auto geometries = fault_geometries();
    const auto lines = [&](const char* name, double lift) {
        std::vector<ToolFault> f;
        for (const FaultGeometry& g : geometries)
            if (std::string(g.name) == name)
                for (const auto& l : g.lines) f.push_back({l, lift});
        return f;
    };
    std::vector<ToolCase> cases{
        {"dense", Pattern::Uniform, dense, 1.0, n},
        {"sparse", Pattern::Uniform, 0.02, 1.0, n},
        {"clustered", Pattern::Clustered, common, 1.0, n},
        {"tracks", Pattern::Tracks, 0.5, 1.0, n},
        {"oblong_r_quarter", Pattern::Uniform, common, 0.25, n},
        {"oblong_r4", Pattern::Uniform, common, 4.0, n},
    };
    for (const int degrees : {0, 15, 30, 45, 60, 75, 89}) {
        cases.push_back(
            {"fault_" + std::to_string(degrees) + "_degrees", Pattern::Uniform, common, 1.0, n, {fault_at(degrees, 50.0)}});
    }
    cases.push_back({"bent", Pattern::Uniform, common, 1.0, n, lines("through_border", 50.0)});
    cases.push_back({"bent_inside", Pattern::Uniform, common, 1.0, n, lines("bent", 0.0)});
    cases.push_back({"crossing", Pattern::Uniform, common, 1.0, n, {fault_at(30, 50.0), fault_at(120, 30.0)}});
    cases.push_back({"parallel", Pattern::Uniform, common, 1.0, n, {fault_at(30, 50.0, -0.2), fault_at(30, 30.0, 0.2)}});
    cases.push_back({"corner_wedge", Pattern::Uniform, common, 1.0, n, lines("corner_cut", 80.0)});
    cases.push_back({"throw_r4", Pattern::Uniform, common, 4.0, n, {fault_at(30, 50.0)}});
    return cases;
}

}  // namespace halvern_test
