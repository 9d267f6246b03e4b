/*
 * Checks how the device's model name and memory size are read from the kernel's files. The model
 * cases use a made-up root folder, while the memory is compared with the running machine's own
 * /proc/meminfo.
 */
#include "Platform/Device/DeviceFacts.h"

#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vorlix;

TEST(DeviceFacts, ModelIsTheKernelsProductNameAndMemoryIsWholeGibibytes)
{
    struct Case {
        const char* name;
        std::optional<std::string> fileBytes; // none: no file
        std::optional<std::string> model;
    };
    // The NUL case passes its length, 9, because the string would otherwise stop after "Box". An
    // undecodable byte becomes U+FFFD, and a name with nothing but white space counts as none.
    const Case cases[] = {
        { "no DMI tables", std::nullopt, std::nullopt },
        { "the kernel's trailing newline is dropped", std::string("20XW0055GE\n"), "20XW0055GE" },
        { "firmware padding", std::string("Standard PC (Q35 + ICH9, 2009)   \n"), "Standard PC (Q35 + ICH9, 2009)" },
        { "cut at a NUL byte", std::string("Box\0junk\n", 9), "Box" },
        { "blank", std::string(" \n"), std::nullopt },
        { "invalid UTF-8 replaced", std::string("Caf\xE9\n"), "Caf\xEF\xBF\xBD" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = test::temporaryRoot() / c.name;
        if (c.fileBytes) {
            std::filesystem::create_directories(root / "sys/class/dmi/id");
            std::ofstream(root / "sys/class/dmi/id/product_name", std::ios::binary) << *c.fileBytes;
        }
        const DeviceFacts facts = DeviceFacts::read(root);
        EXPECT_EQ(facts.model, c.model);
    }
    // The kernel's own total, in kB, cut to whole gibibytes.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    meminfo >> key >> kilobytes;
    ASSERT_EQ(key, "MemTotal:");
    // Shifting by 20 divides kB by 1048576 and drops the rest: 16303428 kB gives 15.
    EXPECT_EQ(DeviceFacts::read("/").memoryGB, kilobytes >> 20);
    EXPECT_EQ(DeviceFacts::current(), DeviceFacts::current());
}
