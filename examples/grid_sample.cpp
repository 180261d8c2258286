// Grids a sample-point file with the library alone and writes a DSAA grid:
//   grid_sample POINTS.csv OUTPUT.grd [COLUMNS [FAULTS.bln]]
// Points are "x,y,z" per line; blank lines and lines starting with '#' are
// skipped, points with a missing coordinate dropped.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qediscontinuity.h"
#include "qegridinterpolator.h"
#include "qematrix.h"
#include "utils/misc.h"

namespace {

std::vector<qel::Point3D> read_points(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("Can't open file " + path);
    std::vector<qel::Point3D> points;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const qel::Point3D p(line.c_str());
        if (!p.isNan()) points.push_back(p);
    }
    return points;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " POINTS.csv OUTPUT.grd [COLUMNS [FAULTS.bln]]\n";
        return 2;
    }
    try {
        const std::string pointsPath = argv[1];
        const std::string output = argv[2];
        const std::size_t columns = argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 101;
        if (columns < 2) throw std::runtime_error("COLUMNS must be at least 2");
        const bool haveFaults = argc == 5;

        const std::vector<qel::Point3D> points = read_points(pointsPath);
        if (points.empty()) throw std::runtime_error("No valid point in " + pointsPath);

        std::vector<qel::Fault> faults;
        if (haveFaults) {
            const qel::FaultFile file(argv[4]);
            for (const auto& [name, fault] : file.faults) faults.push_back(fault);
        }

        // Rows follow the aspect of the points' extent.
        const auto [xmin, xmax] = qel::getMinMax(qel::getAxisValues(points, qel::Axis3DType::X));
        const auto [ymin, ymax] = qel::getMinMax(qel::getAxisValues(points, qel::Axis3DType::Y));
        const auto rows = static_cast<std::size_t>((ymax - ymin) / (xmax - xmin) * static_cast<double>(columns - 1)) + 1;
        const std::vector<qel::Point2D> area = {{xmin, ymin}, {xmin, ymax}, {xmax, ymax}, {xmax, ymin}};

        auto target = std::make_shared<qel::Matrix<double>>(rows, columns);
        target->zeros();
        qel::GridInterpolator interpolator(points, area, target, {}, faults);
        std::cout << interpolator.params_info();

        std::exception_ptr failure;
        std::atomic<bool> failed{false};
        std::thread worker([&] {
            try {
                interpolator.start(qel::InterpolationMethod::MinimumCurvature);
            } catch (...) {
                failure = std::current_exception();
                failed = true;
            }
        });
        // The end flag is set only on success; a failure ends the loop too.
        while (!interpolator.is_end() && !failed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::cout << interpolator.get_progress_msg() << std::flush;
        }
        worker.join();
        std::cout << interpolator.get_progress_msg();
        if (failure) std::rethrow_exception(failure);

        std::cout << interpolator.report();
        interpolator.dump_result(output.c_str(), nullptr);
        std::cout << "Output file: " << output << "\n";
        return interpolator.is_succeeded() ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
