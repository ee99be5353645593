// Replaces the global operator new and delete in the program that links it
// and counts the objects they hold, so that a test can see that what the
// code under test creates with new is deleted again.
#ifndef QUORVEL_TESTS_COUNTING_NEW_H
#define QUORVEL_TESTS_COUNTING_NEW_H

#include <cstddef>

namespace quorvel_test {

// Objects made by operator new and not yet deleted, in the whole program.
std::size_t LiveObjects();

}  // namespace quorvel_test

#endif
