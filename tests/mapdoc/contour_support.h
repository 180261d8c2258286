#pragma once
// Shared by the contour tests: lattices made from formulas, the segments of
// traced lines by cell, and the gdal_contour oracle (a raw Float64 raster
// behind a VRT, so GDAL reads the values bit for bit and its pixel centres
// are our nodes; its GeoJSON lines read back).

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mapdoc/contour.h"
#include "mapdoc/grid.h"

namespace contour_test {

using mapdoc::Point;

struct Lattice {
    std::vector<double> values;
    int nx = 0, ny = 0;
    double x0 = 0.0, y0 = 0.0, dx = 1.0, dy = 1.0;

    mapdoc::NodeLattice view() const {
        mapdoc::NodeLattice l;
        l.values = values.data();
        l.xCount = nx;
        l.yCount = ny;
        l.x0 = x0;
        l.y0 = y0;
        l.dx = dx;
        l.dy = dy;
        return l;
    }
    double& at(int i, int j) { return values[static_cast<std::size_t>(j) * nx + i]; }
    double at(int i, int j) const { return values[static_cast<std::size_t>(j) * nx + i]; }
    double x(int i) const { return x0 + i * dx; }
    double y(int j) const { return y0 + j * dy; }
};

inline Lattice makeLattice(int nx, int ny, double x0, double y0, double dx, double dy,
                           const std::function<double(double, double)>& f) {
    Lattice g;
    g.nx = nx;
    g.ny = ny;
    g.x0 = x0;
    g.y0 = y0;
    g.dx = dx;
    g.dy = dy;
    g.values.resize(static_cast<std::size_t>(nx) * ny);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) g.at(i, j) = f(g.x(i), g.y(j));
    }
    return g;
}

// A smooth random surface: a sum of Gaussian bumps of random centre, width
// and sign over the lattice's extent.
inline Lattice smoothRandom(int nx, int ny, unsigned seed, double x0 = 0.0, double y0 = 0.0, double dx = 1.0,
                            double dy = 1.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> ux(x0, x0 + (nx - 1) * dx), uy(y0, y0 + (ny - 1) * dy);
    std::uniform_real_distribution<double> amp(-40.0, 60.0), width(0.1, 0.35);
    struct Bump {
        double cx, cy, a, w;
    };
    std::vector<Bump> bumps;
    const double span = std::max((nx - 1) * dx, (ny - 1) * dy);
    for (int k = 0; k < 9; ++k) bumps.push_back({ux(rng), uy(rng), amp(rng), width(rng) * span});
    return makeLattice(nx, ny, x0, y0, dx, dy, [bumps](double x, double y) {
        double z = 1000.0;
        for (const Bump& b : bumps) {
            const double r2 = ((x - b.cx) * (x - b.cx) + (y - b.cy) * (y - b.cy)) / (b.w * b.w);
            z += b.a * std::exp(-r2);
        }
        return z;
    });
}

inline std::vector<double> levelValues(double step, double zMin, double zMax) {
    std::vector<double> out;
    for (const auto& l : mapdoc::contourLevels(step, 0, zMin, zMax)) out.push_back(l.value);
    return out;
}

inline std::pair<double, double> valueRange(const Lattice& g) {
    double lo = INFINITY, hi = -INFINITY;
    for (double v : g.values) {
        if (mapdoc::Grid::isBlank(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

struct Segment {
    Point a, b;
};

// Segments of lines, by level and cell (the cell holding the segment's
// midpoint); segments with an end outside the lattice's nodes are skipped
// (GDAL carries lines on to the raster's outer pixel edges).
using SegmentsByCell = std::map<std::pair<std::size_t, std::pair<int, int>>, std::vector<Segment>>;

inline void addSegment(SegmentsByCell& out, const Lattice& g, std::size_t level, Point a, Point b) {
    const double xMax = g.x(g.nx - 1), yMax = g.y(g.ny - 1);
    const auto inside = [&](Point p) { return p.x >= g.x0 && p.x <= xMax && p.y >= g.y0 && p.y <= yMax; };
    if (!inside(a) || !inside(b)) return;
    const double mu = ((a.x + b.x) / 2 - g.x0) / g.dx, mw = ((a.y + b.y) / 2 - g.y0) / g.dy;
    const int ci = std::clamp(static_cast<int>(std::floor(mu)), 0, g.nx - 2);
    const int cj = std::clamp(static_cast<int>(std::floor(mw)), 0, g.ny - 2);
    out[{level, {ci, cj}}].push_back({a, b});
}

inline SegmentsByCell segmentsOf(const std::vector<mapdoc::ContourLine>& lines, const Lattice& g) {
    SegmentsByCell out;
    for (const auto& line : lines) {
        for (std::size_t k = 0; k + 1 < line.points.size(); ++k) {
            addSegment(out, g, line.level, line.points[k], line.points[k + 1]);
        }
    }
    return out;
}

// Whether the two segments have the same ends, in either direction, within tol.
inline bool sameSegment(const Segment& s, const Segment& t, double tolX, double tolY) {
    const auto near = [&](Point p, Point q) { return std::fabs(p.x - q.x) <= tolX && std::fabs(p.y - q.y) <= tolY; };
    return (near(s.a, t.a) && near(s.b, t.b)) || (near(s.a, t.b) && near(s.b, t.a));
}

inline bool onPath(const char* tool) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / tool)) return true;
    }
    return false;
}

inline std::string shortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Runs gdal_contour on the lattice (blank nodes as its no-data value) for
// the levels; returns its lines as (level index, points). Fails the test
// on any error.
inline std::vector<mapdoc::ContourLine> gdalContours(const Lattice& g, const std::vector<double>& levels,
                                                     const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("halvern_contour_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    constexpr double kNoData = -99999.0;
    {
        std::ofstream raw(dir / "grid.raw", std::ios::binary);
        for (int r = 0; r < g.ny; ++r) {
            const int j = g.ny - 1 - r;  // raster rows run from the top
            for (int i = 0; i < g.nx; ++i) {
                const double v = mapdoc::Grid::isBlank(g.at(i, j)) ? kNoData : g.at(i, j);
                raw.write(reinterpret_cast<const char*>(&v), sizeof v);
            }
        }
    }
    {
        std::ofstream vrt(dir / "grid.vrt");
        vrt << "<VRTDataset rasterXSize=\"" << g.nx << "\" rasterYSize=\"" << g.ny << "\">\n"
            << "  <GeoTransform>" << shortest(g.x0 - g.dx / 2) << ", " << shortest(g.dx) << ", 0, "
            << shortest(g.y(g.ny - 1) + g.dy / 2) << ", 0, " << shortest(-g.dy) << "</GeoTransform>\n"
            << "  <VRTRasterBand dataType=\"Float64\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
            << "    <NoDataValue>" << shortest(kNoData) << "</NoDataValue>\n"
            << "    <SourceFilename relativetoVRT=\"1\">grid.raw</SourceFilename>\n"
            << "    <ImageOffset>0</ImageOffset><PixelOffset>8</PixelOffset><LineOffset>" << 8 * g.nx
            << "</LineOffset><ByteOrder>LSB</ByteOrder>\n"
            << "  </VRTRasterBand>\n</VRTDataset>\n";
    }
    std::string cmd = "gdal_contour -q -a ELEV -f GeoJSON -lco SIGNIFICANT_FIGURES=17 -fl";
    for (double l : levels) {
        cmd.push_back(' ');
        cmd.append(shortest(l));
    }
    for (const char* file : {"grid.vrt", "lines.json"}) {
        cmd.append(" '");
        cmd.append((dir / file).string());
        cmd.push_back('\'');
    }
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << cmd;
    std::ifstream in(dir / "lines.json");
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    EXPECT_FALSE(text.empty()) << cmd;

    std::vector<mapdoc::ContourLine> lines;
    std::size_t pos = 0;
    while ((pos = text.find("\"ELEV\":", pos)) != std::string::npos) {
        const char* p = text.c_str() + pos + 7;
        char* end = nullptr;
        const double elev = std::strtod(p, &end);
        const auto lv = std::find(levels.begin(), levels.end(), elev);
        EXPECT_NE(lv, levels.end()) << "gdal_contour level " << elev;
        mapdoc::ContourLine line;
        line.level = static_cast<std::size_t>(lv - levels.begin());
        std::size_t c = text.find("\"coordinates\":", pos);
        std::size_t stop = text.find("] ] }", c);
        if (c == std::string::npos || stop == std::string::npos) break;
        c = text.find('[', c) + 1;  // the list
        while (true) {
            const std::size_t open = text.find('[', c);
            if (open == std::string::npos || open > stop) break;
            const char* q = text.c_str() + open + 1;
            char* e1 = nullptr;
            const double x = std::strtod(q, &e1);
            while (*e1 == ' ' || *e1 == ',') ++e1;
            char* e2 = nullptr;
            const double y = std::strtod(e1, &e2);
            line.points.push_back({x, y});
            c = static_cast<std::size_t>(e2 - text.c_str());
        }
        lines.push_back(std::move(line));
        pos = stop;
    }
    return lines;
}

// Cell (i, j) is compared with the oracle at level L when its four nodes
// have values, none is at L (each tracer makes its own consistent choice
// there), and it is no saddle at L. (GDAL contours squares with a no-data
// corner its own way; we leave them out.)
inline bool comparable(const Lattice& g, int i, int j, double L) {
    const double v[4] = {g.at(i, j), g.at(i + 1, j), g.at(i + 1, j + 1), g.at(i, j + 1)};
    int code = 0;
    for (int k = 0; k < 4; ++k) {
        if (mapdoc::Grid::isBlank(v[k]) || v[k] == L) return false;
        code |= (v[k] >= L ? 1 : 0) << k;
    }
    return code != 5 && code != 10;
}

}  // namespace contour_test
