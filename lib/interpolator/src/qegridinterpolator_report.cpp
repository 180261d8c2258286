// Text reports of the grid interpolator and its DSAA grid file.
//
// Callers parse these texts, so every label, blank and notation is fixed:
// most numbers in fixed notation with 4 decimals, grid values as printf "%f"
// (a blanked node, +infinity, prints "inf"), line ends are line feeds.

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <system_error>

#include "qegridinterpolator.h"
#include "qereports_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

namespace {

const char* const title_rule = "---------------------------------------";

void title_block(std::ostream& out, const char* title) { out << title << std::endl << title_rule << std::endl; }

// Characters reserved per grid value: "%f" of a value below 1e6 in
// magnitude with its sign and the separating blank. Only a hint: wider
// values make the string grow as usual.
constexpr std::size_t value_width = 16;

// Row r of m as "%f" values, each followed by a blank, then the two line
// ends that close a row block. std::to_chars with fixed notation and
// precision 6 gives the text of "%f" in the C locale ("inf", "-nan", "-0.000000"
// included) without the locale and format parsing of printf.
void append_row(std::string& text, const Matrix<double>& m, std::size_t r) {
    // "%f" of the largest double takes 316 characters, the blank one more.
    char buffer[400];
    const std::size_t columns = m.columns();
    const auto row = static_cast<long long>(r);
    for (std::size_t c = 0; c < columns; ++c) {
        const double v = m(row, static_cast<long long>(c));
        char* end = std::to_chars(buffer, buffer + sizeof buffer - 1, v, std::chars_format::fixed, 6).ptr;
        *end++ = ' ';
        text.append(buffer, end);
    }
    text.append("\n\n");
}

std::size_t text_estimate(std::size_t values, std::size_t rows) {
    const std::size_t limit = std::numeric_limits<std::size_t>::max() / 2;
    if (values > limit / value_width) return 0;
    return values * value_width + 2 * rows;
}

}  // namespace

std::string header_text(const Matrix<double>& m, const std::pair<double, double>& x,
                        const std::pair<double, double>& y, const std::pair<double, double>& z) {
    std::ostringstream out;
    out << m.columns() << " " << m.rows() << std::endl;
    out << std::fixed << std::setprecision(4);
    out << x.first << " " << x.second << std::endl;
    out << y.first << " " << y.second << std::endl;
    out << z.first << " " << z.second << std::endl;
    return out.str();
}

std::string duration_text(std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
    const double s = static_cast<double>(d.count()) / 1000.0;
    const int h = static_cast<int>(s / 3600);
    const int m = static_cast<int>((s - 3600.0 * h) / 60);
    const double r = s - 3600.0 * h - 60.0 * m;
    std::ostringstream out;
    out << h << ":" << m << ":" << std::setprecision(3) << r;
    return out.str();
}

std::string run_report_text(const RunSummary& run, const Matrix<double>& target, const std::pair<double, double>& x,
                            const std::pair<double, double>& y, const std::pair<double, double>& z) {
    std::ostringstream out;
    out << "Iteration: " << run.passes << " times, interpolations " << (run.succeeded ? "Succeed" : "Failed")
        << std::endl;
    // Only a grid rejected by the result check adds this line.
    if (!run.rejection.empty()) out << run.rejection << std::endl;
    if (run.faults) out << "No data node: " << run.noDataNodes << std::endl;
    out << "Iteration execution time: " << duration_text(run.start, run.end) << std::endl;
    out << "Result information: " << std::endl;
    out << title_rule << std::endl;
    out << header_text(target, x, y, z);
    out << std::endl;
    return out.str();
}

bool write_dsaa(std::ostream& file, const Matrix<double>& m, const std::pair<double, double>& x,
                const std::pair<double, double>& y, const std::pair<double, double>& z) {
    file << "DSAA" << '\n' << header_text(m, x, y, z);
    std::string row;
    row.reserve(text_estimate(m.columns(), 1));
    for (std::size_t r = 0; r < m.rows() && file; ++r) {
        row.clear();
        append_row(row, m, r);
        file.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    return static_cast<bool>(file);
}

// The reports read what a run publishes under resultMutex, so that on
// another thread during `start` each shows one published state.

std::string GridInterpolator::params_info() {
    std::lock_guard<std::mutex> lock(resultMutex);
    std::ostringstream out;
    out << std::fixed << std::setprecision(4);

    title_block(out, "Simple points info:");
    out << "points count: " << randomPoints.size() << std::endl;
    out << "x_min: " << xMinMax.first << ", x_max: " << xMinMax.second << std::endl;
    out << "y_min: " << yMinMax.first << ", y_max: " << yMinMax.second << std::endl;
    out << "z_min: " << zMinMax.first << ", z_max: " << zMinMax.second << std::endl;
    out << std::endl;

    title_block(out, "Target grid info:");
    out << "Target area:" << std::endl;
    for (const Point2D& p : areaPoints) out << "\t(" << p.x << ", " << p.y << ")" << std::endl;
    out << std::endl;
    // A default-constructed interpolator has no target: it reports no nodes.
    const std::size_t columns = targetMatrixPtr ? targetMatrixPtr->columns() : 0;
    const std::size_t rows = targetMatrixPtr ? targetMatrixPtr->rows() : 0;
    out << "x_nodes: " << columns << ", y_nodes: " << rows << std::endl;
    out << "x_grid_size: " << x_grid_size << ", y_grid_size: " << y_grid_size << std::endl;
    // A signed char would print as a character.
    out << "output detail level: " << static_cast<int>(settings.detailLevel) << std::endl;
    out << std::endl;

    if (!breakLines.empty()) {
        title_block(out, "Breaklines info:");
        for (const BreakLine& line : breakLines) out << line.str() << std::endl;
        out << std::endl;
    }
    if (!faults.empty()) {
        title_block(out, "Faults info:");
        for (const Fault& fault : faults) out << fault.str() << std::endl;
        out << std::endl;
    }

    title_block(out, "Interpolation info:");
    out << "max_iteration: " << settings.maxIteration << std::endl;
    out << "residual: " << settings.residual << std::endl;
    out << "eps_max: " << eps_max << std::endl;
    out << "fill_value: " << settings.fillValue << std::endl;
    out << "use_multi_threads: " << (settings.useMultiThreads ? "True" : "False") << std::endl;
    out << "corner_weight: " << settings.cornerWeight << std::endl;
    out << std::endl;
    return out.str();
}

std::string GridInterpolator::report() {
    // Reported as the header's check, which the report's last part is.
    if (!targetMatrixPtr) {
        throw_error<std::invalid_argument>(__FILE__, "header_info", __LINE__, "Target matrix is not set.");
    }
    std::lock_guard<std::mutex> lock(resultMutex);
    RunSummary run;
    run.passes = iterationCount;
    run.succeeded = succeeded;
    run.rejection = resultRejection;
    run.faults = !faults.empty();
    run.noDataNodes = noDataNodes;
    run.start = startTime;
    run.end = endTime;
    return run_report_text(run, *targetMatrixPtr, xMinMax, yMinMax, zMinMax);
}

std::string GridInterpolator::iteration_time() {
    std::lock_guard<std::mutex> lock(resultMutex);
    return duration_text(startTime, endTime);
}

std::string GridInterpolator::points_info() {
    std::ostringstream out;
    const std::size_t n = randomPoints.size();
    out << "Total " << n << " simple points : " << std::endl;
    out << "x, y, z" << std::endl;
    const auto line = [&out](const Point3D& p) { out << p.x << ", " << p.y << ", " << p.z << std::endl; };
    if (n <= 10) {
        for (const Point3D& p : randomPoints) line(p);
    } else {
        for (std::size_t i = 0; i < 6; ++i) line(randomPoints[i]);
        out << "...";
        for (std::size_t i = n - 6; i < n; ++i) line(randomPoints[i]);
    }
    return out.str();
}

std::string GridInterpolator::header_info(MatrixPtr m) {
    if (!m) m = targetMatrixPtr;
    if (!m) QEL_THROW("Target matrix is not set.");
    std::lock_guard<std::mutex> lock(resultMutex);
    return header_text(*m, xMinMax, yMinMax, zMinMax);
}

std::string GridInterpolator::data_info(MatrixPtr m) {
    if (!m) m = targetMatrixPtr;
    if (!m) QEL_THROW("Target matrix is not set.");
    std::lock_guard<std::mutex> lock(resultMutex);
    std::string text;
    text.reserve(text_estimate(m->size(), m->rows()));
    for (std::size_t r = 0; r < m->rows(); ++r) append_row(text, *m, r);
    return text;
}

std::string GridInterpolator::dump_data_statistics() {
    std::ostringstream out;
    title_block(out, "Origin point data statistics:");
    for (const auto& [key, value] : dataStatistics) out << key << ": " << value << std::endl;
    out << std::endl;
    return out.str();
}

void GridInterpolator::dump_result(const char* path, MatrixPtr m) {
    const std::string target = path ? path : "";
    if (!m) m = targetMatrixPtr;
    if (!m) QEL_THROW("Target matrix is not set.");
    if (target.empty()) QEL_THROW("Can't open file " + target);

    // Written beside the target and renamed over it when complete, so that a
    // failed write never leaves a truncated grid under the target's name.
    const std::string temporary = target + "." + generate_uuid() + ".tmp";
    std::ofstream file(temporary, std::ios::out | std::ios::trunc);
    if (!file) QEL_THROW("Can't open file " + target);

    bool written = false;
    {
        // Header and values come from one published state.
        std::lock_guard<std::mutex> lock(resultMutex);
        written = write_dsaa(file, *m, xMinMax, yMinMax, zMinMax);
    }
    file.close();
    std::error_code ignored;
    if (!written || file.fail()) {
        std::filesystem::remove(temporary, ignored);
        QEL_THROW("Can't write file " + target);
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, target, renamed);
    if (renamed) {
        std::filesystem::remove(temporary, ignored);
        QEL_THROW("Can't write file " + target + ": " + renamed.message());
    }
}

void GridInterpolator::dump_result_async(const std::string&, MatrixPtr, signed char) {}

}  // namespace qel
