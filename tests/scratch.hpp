// A folder of the running test's own under the test temporary folder: emptied when the test
// starts, removed when it ends, so that files a run leaves cannot reach another test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

struct scratch {
    std::filesystem::path path;

    explicit scratch(const std::string& prefix) {
        path = std::filesystem::path(testing::TempDir()) /
               (prefix + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~scratch() {
        std::error_code e;
        std::filesystem::remove_all(path, e);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }
};
