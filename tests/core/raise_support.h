#pragma once
// Runs an action that must raise E and keeps its text and what went to
// standard error meanwhile.

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace core_test {

struct Raised {
    bool thrown = false;
    std::string what;
    std::string err;
};

template <typename E>
Raised raise(const std::function<void()>& action) {
    Raised r;
    testing::internal::CaptureStderr();
    try {
        action();
    } catch (const E& e) {
        r.thrown = true;
        r.what = e.what();
    }
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

}  // namespace core_test
