#pragma once
// 5 x 5 windows of a grid around a node, and the ghost values that stand in
// for neighbours across a fault.

#include <array>
#include <cstddef>

#include "qeexport.h"
#include "qematrix.h"

namespace qel {

template <typename T>
class QEL_EXPORT GridInterpolatorBlock {
public:
    std::array<T, 25> cells{};

    GridInterpolatorBlock() = default;
};

}  // namespace qel
