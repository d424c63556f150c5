// A folder of the running test's own under the test temporary folder: emptied when the test
// starts, removed when it ends, so that files a run leaves cannot reach another test, nor the
// same test of another test run on the machine (the process number is in its name).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

inline int processnumber() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

struct scratch {
    std::filesystem::path path;

    explicit scratch(const std::string& prefix) {
        path = std::filesystem::path(testing::TempDir()) /
               (prefix + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                std::to_string(processnumber()));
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
