#pragma once
// Whole runs over a sampled smooth surface: the surface, random samples of
// it, a rectangular area, and an interpolator over a target grid.
// Included once by each test program that needs it.

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "qediscontinuity.h"
#include "qegridinterpolator.h"
#include "qematrix.h"
#include "utils/qepoint.h"

namespace halvern_test {

// A tilted plane with a gentle bump, made for x 0 ... 1000 and y 0 ... 750
// (z 100 ... about 190 over 0 ... 1000 in both).
inline double surface(double x, double y) {
    const double dx = x - 500.0;
    const double dy = y - 400.0;
    return 100.0 + 0.05 * x + 0.02 * y + 20.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * 250.0 * 250.0));
}

// n samples of the surface at uniform random points of [0, width] x [0, height].
inline std::vector<qel::Point3D> samples_of_surface(std::size_t n, double width, double height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0.0, width), uy(0.0, height);
    std::vector<qel::Point3D> s;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = ux(rng), y = uy(rng);
        s.emplace_back(x, y, surface(x, y));
    }
    return s;
}

inline std::vector<qel::Point2D> rect(double w, double h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }

// An interpolator over a zeroed target of rows x columns nodes.
struct Pipeline {
    std::shared_ptr<qel::Matrix<double>> target;
    std::unique_ptr<qel::GridInterpolator> g;
    Pipeline(std::size_t rows, std::size_t columns, const std::vector<qel::Point3D>& samples,
             std::vector<qel::Point2D> area, std::vector<qel::Fault> faults = {}) {
        target = std::make_shared<qel::Matrix<double>>(rows, columns);
        target->zeros();
        g = std::make_unique<qel::GridInterpolator>(samples, area, target, std::vector<qel::BreakLine>{}, faults);
    }
    std::vector<double> values() const { return std::vector<double>(target->begin(), target->end()); }
};

}  // namespace halvern_test
