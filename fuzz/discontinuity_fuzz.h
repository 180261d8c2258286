#pragma once
// Shared body of the BLN, ZVD and DAT targets: the input becomes a file of
// the reader's extension, read as faults (Point2D) and as break lines
// (Point3D). A reader may refuse a file only with the standard exceptions
// its callers expect (a malformed number, a missing name, a read error);
// anything else escapes and is a finding. What it stores must be well
// formed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "qediscontinuityfile.h"

namespace halvern_fuzz {

template <typename Entry>
void checkEntries(const std::map<std::string, Entry>& entries) {
    for (const auto& [key, entry] : entries) {
        check(key == entry.name, "entry stored under another name");
        check(!entry.points.empty(), "entry without vertices stored");
        check(entry.box.empty() || entry.box.size() == 5u, "box is neither empty nor five corners");
        check(entry.polygon.size() <= entry.points.size(), "ring longer than the polyline");
        check(!entry.str().empty(), "empty listing");
    }
}

template <typename File>
void loadAndCheck(const std::string& path) {
    try {
        const File file(path.c_str());
        checkEntries(file.discontinuities);
        if constexpr (requires { file.faults; }) {
            checkEntries(file.faults);
            check(file.faults.size() == file.discontinuities.size(), "faults not rebuilt");
        } else {
            checkEntries(file.break_lines);
            check(file.break_lines.size() == file.discontinuities.size(), "break lines not rebuilt");
        }
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
}

inline int fuzzDiscontinuityFile(const std::uint8_t* data, std::size_t size, std::string_view extension) {
    const std::string path = scratch().write(data, size, extension);
    loadAndCheck<qel::FaultFile>(path);
    loadAndCheck<qel::BreakLineFile>(path);
    return 0;
}

}  // namespace halvern_fuzz
