// Calling the gridding library directly, without the halvern tool: a dome of
// 300 synthetic depth samples cut by one fault, gridded on the calling thread
// and written as a DSAA grid.
//   grid_sample OUTPUT.grd

#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "qediscontinuity.h"
#include "qegridinterpolator.h"
#include "qematrix.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.grd\n";
        return 2;
    }
    // Samples of a dome over x 0..1000, y 0..800, and a fault inside the area
    // that the surface must not be smoothed across.
    std::mt19937 random(1);
    std::uniform_real_distribution<double> x(0.0, 1000.0);
    std::uniform_real_distribution<double> y(0.0, 800.0);
    std::vector<qel::Point3D> samples;
    for (int k = 0; k < 300; ++k) {
        const double px = x(random);
        const double py = y(random);
        const double dome = 1300.0 - 1e-4 * ((px - 500) * (px - 500) + (py - 400) * (py - 400));
        samples.emplace_back(px, py, dome);
    }
    const std::vector<qel::Fault> faults = {qel::Fault("F1", {{400.0, 150.0}, {520.0, 650.0}})};
    const std::vector<qel::Point2D> area = {{0, 0}, {0, 800}, {1000, 0}, {1000, 800}, {0, 0}};

    // 41 rows of 51 columns: square cells of 20 x 20.
    auto target = std::make_shared<qel::Matrix<double>>(41, 51);
    target->zeros();
    qel::GridInterpolator interpolator(samples, area, target, {}, faults);
    try {
        interpolator.start(qel::InterpolationMethod::MinimumCurvature);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cout << interpolator.get_progress_msg() << interpolator.report();
    interpolator.dump_result(argv[1], nullptr);
    return interpolator.is_succeeded() ? 0 : 1;
}
