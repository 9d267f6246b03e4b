#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vorlix {
namespace {

// ctest gives every test executable a list of variables: Qt's platform and each sanitizer's
// options. Every entry must arrive, not only the first.
TEST(TestEnvironment, EveryEntryOfTheListReachesTheTest)
{
    struct Expected {
        const char* name;
        const char* holds;
    };
    const Expected expected[] = {
        { "QT_QPA_PLATFORM", "offscreen" },
        { "LSAN_OPTIONS", "Tests/Support/lsan.supp" },
        { "UBSAN_OPTIONS", "halt_on_error=1" },
        { "ASAN_OPTIONS", "abort_on_error=1" },
        { "ASAN_OPTIONS", "intercept_tls_get_addr=0" },
    };
    for (const auto& [name, holds] : expected) {
        const char* value = std::getenv(name);
        ASSERT_NE(value, nullptr) << name << " is not set";
        EXPECT_NE(std::string(value).find(holds), std::string::npos) << name << "=" << value;
    }
}

} // namespace
} // namespace vorlix
