// The unit tests' entry: a child run (see child_process.hpp) or GoogleTest.
#include <gtest/gtest.h>

#include "support/child_process.hpp"

int main(int argc, char** argv) {
    kiv::test::run_child_mode_if_asked(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
