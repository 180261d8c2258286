#pragma once
// The interpolator's run report and DSAA grid text as functions of their
// explicit inputs: the report members gather the published state under the
// result mutex and call these.

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <utility>

#include "qematrix.h"

namespace qel {

// What a run leaves for its report.
struct RunSummary {
    std::size_t passes = 0;
    bool succeeded = false;
    std::string rejection;  // the "Result rejected:" line; empty when none
    bool faults = false;    // with faults the report always gives the no-data line
    std::size_t noDataNodes = 0;
    std::chrono::system_clock::time_point start{};
    std::chrono::system_clock::time_point end{};
};

// The time from start to end as h:m:s, the seconds (truncated to whole
// milliseconds) to 3 significant digits.
std::string duration_text(std::chrono::system_clock::time_point start, std::chrono::system_clock::time_point end);

// The grid file's header of m: columns and rows, then the x, y and z ranges
// in fixed notation with 4 decimals.
std::string header_text(const Matrix<double>& m, const std::pair<double, double>& x,
                        const std::pair<double, double>& y, const std::pair<double, double>& z);

// The run report: passes and outcome, the rejection, the no-data line, the
// run's time, then the header of `target` with the given ranges.
std::string run_report_text(const RunSummary& run, const Matrix<double>& target, const std::pair<double, double>& x,
                            const std::pair<double, double>& y, const std::pair<double, double>& z);

// The DSAA text of m ("DSAA", the header, every row's "%f" values each
// followed by a blank, and an empty line after each row) into `out`; false
// when the stream failed.
bool write_dsaa(std::ostream& out, const Matrix<double>& m, const std::pair<double, double>& x,
                const std::pair<double, double>& y, const std::pair<double, double>& z);

}  // namespace qel
