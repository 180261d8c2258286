// Curves from BLN, ZVD and DAT files through the fault readers; every other
// vector format goes through OGR (ogr_reader.cpp).

#include <cctype>
#include <exception>
#include <fstream>
#include <iterator>

#include "formats_priv.h"
#include "staged_save_priv.h"
#include "qediscontinuityfile.h"

namespace mapdoc::detail {

namespace {

bool hasVisibleText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    while (in.get(c))
        if (std::isspace(static_cast<unsigned char>(c)) == 0) return true;
    return false;
}

}  // namespace

bool readFaultFile(const std::string& path, std::vector<ReadCurve>& curves) {
    try {
        qel::FaultFile file(path.c_str());
        if (file.faults.empty()) return !hasVisibleText(path);
        const std::string layer = stemOf(path);
        std::vector<ReadCurve> read;
        for (const auto& [name, fault] : file.faults) {
            auto curve = std::make_unique<Curve>();
            for (const qel::Point2D& p : fault.points) curve->addPoint(p.x, p.y);
            curve->name = name;
            curve->updateExtent();
            read.push_back({std::move(curve), layer});
        }
        curves.insert(curves.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        return true;
    } catch (const std::exception&) {
        // The reader has already told what it rejected, on standard error.
        return false;
    }
}

}  // namespace mapdoc::detail
