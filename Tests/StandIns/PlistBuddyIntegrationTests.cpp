/*
 * Runs PlistBuddy as a separate process on files in a sandbox and checks its exit status, its
 * exact output and what the file holds afterwards. Each call carries one command, so an edit has
 * to reach the disk before the next call can see it. Files are made with the property list writer
 * and read back through propertyListToJSON, which takes the XML and the binary form alike.
 */
#include "Base/Files/SystemPaths.h"
#include "Base/Process/Process.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::SimulatorSandbox;

Process::Result plistBuddy(const std::string& command, const fs::path& file)
{
    // The whole command is one argument after -c, spaces included.
    return awaitTask(Process::run({ .arguments = { SystemPaths::path("/usr/libexec/PlistBuddy").string(), "-c", command, file.string() } }));
}

JSON contents(const fs::path& file)
{
    const auto bytes = test::readFile(file);
    return propertyListToJSON(Data(bytes.begin(), bytes.end()));
}

TEST(PlistBuddy, EditsXMLAndBinaryListsInTheirOwnForm)
{
    SimulatorSandbox sandbox;
    const JSON start { { "CFBundleName", "Demo" }, { "com.apple.security.app-sandbox", false }, { "Nested", { { "Inner", "x" } } } };
    const auto xml = sandbox.root() / "Info.plist";
    test::writeFile(xml, propertyListXML(start));
    const auto binary = sandbox.root() / "App.entitlements";
    const auto binaryBytes = binaryPropertyList(start);
    test::writeFile(binary, std::string(binaryBytes.begin(), binaryBytes.end()));

    for (const auto& file : { xml, binary }) {
        SCOPED_TRACE(file.filename().string());
        // The order matters: List must exist before an entry is put at :List:0. Colons separate
        // the steps of a path and dots do not, so com.apple.security.app-sandbox is one key. The
        // value of Set runs to the end of the command, which gives "y z".
        for (const auto* command : { "Add :LSApplicationCategoryType string public.app-category.utilities", "Set :com.apple.security.app-sandbox true",
                 "Add :com.apple.security.network.client bool true", "Set :Nested:Inner y z", "Delete :CFBundleName", "Add :List array",
                 "Add :List:0 integer 7" }) {
            const auto result = plistBuddy(command, file);
            EXPECT_TRUE(result.status.isSuccess()) << command << ": " << result.standardError;
        }
        const JSON expected { { "com.apple.security.app-sandbox", true }, { "Nested", { { "Inner", "y z" } } },
            { "LSApplicationCategoryType", "public.app-category.utilities" }, { "com.apple.security.network.client", true }, { "List", { 7 } } };
        // nlohmann::json keeps object keys sorted, so the comparison does not depend on the order
        // in which the tool wrote them.
        EXPECT_EQ(nlohmann::json(contents(file)), nlohmann::json(expected));
        const auto printed = plistBuddy("Print :Nested:Inner", file);
        EXPECT_EQ(printed.standardOutput, "y z\n");
    }
    // After all the edits each file must still begin as its own form does.
    EXPECT_TRUE(test::readFile(xml).starts_with("<?xml"));
    EXPECT_TRUE(test::readFile(binary).starts_with("bplist00"));
}

TEST(PlistBuddy, RefusesAddingAnExistingEntryAndChangingAMissingOneWithoutTouchingTheFile)
{
    SimulatorSandbox sandbox;
    const auto file = sandbox.root() / "Info.plist";
    test::writeFile(file, propertyListXML({ { "Key", "value" } }));
    const auto before = test::readFile(file);
    struct Case {
        std::string command;
        std::string message;
    };
    // The cases share one file, which works because each must leave it as it was. Add makes no
    // parents: :Missing:Child fails because :Missing is not there.
    const std::vector<Case> cases {
        { "Add :Key string other", "Add: \":Key\" Entry Already Exists\n" },
        { "Set :Missing 1", "Set: Entry, \":Missing\", Does Not Exist\n" },
        { "Delete :Missing", "Delete: Entry, \":Missing\", Does Not Exist\n" },
        { "Print :Missing", "Print: Entry, \":Missing\", Does Not Exist\n" },
        { "Add :Missing:Child string x", "Add: Entry, \":Missing:Child\", Does Not Exist\n" },
        { "Add :New color red", "Unrecognized Type: color\n" },
        { "Frobnicate :Key", "Unrecognized Command\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto result = plistBuddy(c.command, file);
        EXPECT_EQ(result.status, Process::ExitStatus::exited(1));
        EXPECT_EQ(result.standardError, c.message);
        // Comparing the raw text also catches a rewrite that keeps the values but changes the
        // layout.
        EXPECT_EQ(test::readFile(file), before);
    }

    test::writeFile(file, "not a property list");
    const auto unreadable = plistBuddy("Print", file);
    EXPECT_EQ(unreadable.status, Process::ExitStatus::exited(1));
    EXPECT_EQ(unreadable.standardError, "Error Reading File: " + file.string() + "\n");

    // An Add on a file that is not there makes it, as XML.
    const auto created = sandbox.root() / "New.plist";
    EXPECT_TRUE(plistBuddy("Add :A bool true", created).status.isSuccess());
    EXPECT_EQ(nlohmann::json(contents(created)), nlohmann::json({ { "A", true } }));
}

} // namespace
} // namespace vorlix
