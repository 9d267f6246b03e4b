#include "Base/Core/OwnLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vorlix {
namespace {

// A library of the system stands in for one of ours: zlib's version function takes nothing and
// returns a pointer, as an entry point does.
constexpr const char* zlib = "/lib/x86_64-linux-gnu/libz.so.1";

TEST(OwnLibrary, HandsBackWhatTheEntryPointReturns)
{
    ASSERT_TRUE(std::filesystem::exists(zlib)) << "zlib is not at " << zlib;
    std::string failure = "left from before";
    const char* version = OwnLibrary { "libvorlix-none.so", "zlibVersion", zlib }.load<char>(failure);
    ASSERT_NE(version, nullptr) << failure;
    EXPECT_EQ(std::string(version).substr(0, 2), "1.");
    EXPECT_TRUE(failure.empty()) << failure;
}

// Each way a library can be missing says why, so that the log names what to fix.
TEST(OwnLibrary, SaysWhyNoneLoads)
{
    const std::filesystem::path notALibrary = std::filesystem::temp_directory_path() / "vorlix-own-library-test.so";
    std::ofstream(notALibrary) << "not a library\n";
    struct Case {
        const char* builtAt;
        const char* entryPoint;
        std::string said;
    };
    const Case cases[] = {
        { nullptr, "vorlixNothing", "no libvorlix-none.so beside the program" },
        { "/nowhere/libvorlix-none.so", "vorlixNothing", "no libvorlix-none.so beside the program" },
        { zlib, "vorlixNothing", std::string(zlib) + " has no vorlixNothing" },
        { notALibrary.c_str(), "vorlixNothing", notALibrary.string() },
    };
    for (const Case& c : cases) {
        std::string failure;
        EXPECT_EQ((OwnLibrary { "libvorlix-none.so", c.entryPoint, c.builtAt }.load<char>(failure)), nullptr) << c.said;
        EXPECT_NE(failure.find(c.said), std::string::npos) << failure;
    }
    std::filesystem::remove(notALibrary);
}

} // namespace
} // namespace vorlix
