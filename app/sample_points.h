#pragma once
// The sample-point file: one point "x,y,z" per line.

#include <cstddef>
#include <string>
#include <vector>

#include "utils/qepoint.h"

namespace halvern {

// What the sample reader skipped or could not read whole, counted so that no
// data is lost unnoticed.
struct SampleReadStats {
    // Lines that held no valid point: a missing, unreadable or infinite
    // coordinate, or a line longer than kLongestSampleLine.
    std::size_t droppedLines = 0;
    std::size_t firstDroppedLine = 0;  // 1-based; 0 when none was dropped
    // Lines with more than three comma-separated fields, of which only the
    // first three were read (a file written with decimal commas looks so).
    std::size_t extraFieldLines = 0;
    std::size_t firstExtraFieldLine = 0;  // 1-based; 0 when none
    std::size_t firstExtraFieldCount = 0;  // the fields of that line
};

// No point can need more: three numbers in full (the exact decimal form of a
// double has at most 767 significant digits) and any further fields of a
// table. A longer line is dropped without being held in memory, so a file
// without line feeds (a device, a binary file) costs no more than this.
inline constexpr std::size_t kLongestSampleLine = std::size_t{64} << 10;

// One point "x,y,z" per line, stripped of white space at both ends; empty
// lines and lines starting with "#" are skipped, points with a NaN or
// infinite coordinate dropped, a UTF-8 byte-order mark before the first
// line skipped. The file is streamed through one buffer of fixed size.
// Throws std::runtime_error "Failed to open sample points file: <name>"
// when it cannot be opened, std::out_of_range (naming the line) for a value
// beyond the range of double, and std::runtime_error when a signal asks the
// run to stop while it reads.
std::vector<qel::Point3D> readSamplePoints(const std::string& fileName, SampleReadStats* stats = nullptr);

// One sample line as the point's text constructor parses it (a NaN
// coordinate for an unreadable or missing value, std::out_of_range for one
// beyond the range of double), except that a value too small for a normal
// double reads as the subnormal (or zero) nearest to it. fields, when given,
// receives the number of comma-separated fields of the line.
qel::Point3D parseSampleLine(const char* text, std::size_t* fields = nullptr);

}  // namespace halvern
