// A heap for tests that fails a chosen allocation, counts live blocks and
// remembers the largest request. It
// replaces the library's own heap in the program that links it.
#ifndef QUORVEL_TESTS_FAILING_HEAP_H
#define QUORVEL_TESTS_FAILING_HEAP_H

#include <cstddef>

namespace quorvel_test {

// The `nth` allocation from now (1 = the next one) fails; 0 fails none.
void FailAllocation(int nth);

// Blocks allocated and not yet released.
std::size_t LiveBlocks();

// The largest size asked for since the last call (failed requests included).
std::size_t TakeLargestRequest();

}  // namespace quorvel_test

#endif
