// The largest single allocation through operator new since the last reset, for tests that must
// show a reader refusing a hostile count before it allocates. The test program's operator new
// and delete are replaced to keep the record; they forward to malloc and free.
#pragma once

#include <cstddef>

void resetLargestAllocation();
size_t largestAllocation();
