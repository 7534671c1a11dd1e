// What the test fixtures of the FMI 1.0, 2.0 and 3.0 libraries share: a
// library loaded once for the process, and tests that start from empty
// records, free what they instantiated and end with every block given back
// and no misuse of the recording allocator.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/master/test_master.h"

namespace fixtures {

// The library's functions, loaded on first use; a library that does not
// load stops the run, as no test of it could pass.
template <class Library>
const auto& loadedOrAbort(Library& lib, const char* path) {
    if (!lib.loaded() && !lib.load(path)) {
        ADD_FAILURE() << lib.error();
        std::abort();
    }
    return lib.functions();
}

// A test on the library's functions f; free is the member of Functions that
// frees an Instance. Instances kept are freed at the end of the test.
template <class Functions, class Instance, auto free>
class InstanceTest : public ::testing::Test {
protected:
    explicit InstanceTest(const Functions& functions) : f(functions) {}

    void SetUp() override {
        testmaster::resetRecords();
        liveAtStart_ = testmaster::liveBlocks();  // a leak of an earlier test is its own
    }

    void TearDown() override {
        for (Instance i : instances_) (f.*free)(i);
        EXPECT_EQ(testmaster::liveBlocks(), liveAtStart_);
        EXPECT_EQ(testmaster::memoryFaults(), std::vector<std::string>{});
    }

    // An instance the test expects, freed at its end.
    Instance kept(Instance i) {
        EXPECT_NE(i, nullptr);
        if (i != nullptr) instances_.push_back(i);
        return i;
    }

    // Frees an instance before the end of the test.
    void release(Instance i) {
        for (auto it = instances_.begin(); it != instances_.end(); ++it) {
            if (*it == i) {
                instances_.erase(it);
                break;
            }
        }
        (f.*free)(i);
    }

    const Functions& f;

private:
    std::vector<Instance> instances_;
    std::size_t liveAtStart_ = 0;
};

}  // namespace fixtures
