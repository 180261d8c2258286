#pragma once
// Discontinuity files (BLN, ZVD, DAT) and their readers.

#include "qediscontinuity.h"
