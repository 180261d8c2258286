// The text of a failed result check.

#include <sstream>

#include "qegridinterpolator_result_priv.h"

namespace qel {

// Turns the counts gathered by add into text; dataRange is only printed here, not checked again.
std::string ResultCheck::reason(std::pair<double, double> dataRange) const {
    if (sound()) return {};
    std::ostringstream out;
    out << "Result rejected:";
    // A semicolon follows only when the range clause comes next, e.g. "Result rejected: 2 nodes
    // are not finite; 3 nodes lie beyond ...".
    if (nonFinite > 0) out << " " << nonFinite << " nodes are not finite" << (outOfRange > 0 ? ";" : "");
    if (outOfRange > 0) {
        out << " " << outOfRange << " nodes lie beyond the data range " << dataRange.first << " ... "
            << dataRange.second << " by more than its width";
    }
    return out.str();
}

}  // namespace qel
