#pragma once

#include <filesystem>
#include <gtest/gtest.h>

namespace vorlix::test {

// Gives each test its own HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR and TMPDIR under one fresh folder, removed when the test ends.
class TemporaryHomeListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override;
    void OnTestEnd(const ::testing::TestInfo&) override;
};

// The current test's private root folder (HOME is "<root>/home").
std::filesystem::path temporaryRoot();

} // namespace vorlix::test
