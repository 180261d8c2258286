/*
 * Streams any Discontinuity as the text its str() composes.
 */
#pragma once

#include <ostream>

#include "qediscontinuity.h"

namespace qel {

template <typename P>
std::ostream& operator<<(std::ostream& out, const Discontinuity<P>& d) {
    // str() calls the virtual type(), so a Fault prints "Fault" as its heading.
    return out << d.str();
}

}  // namespace qel
