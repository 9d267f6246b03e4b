/*
 * Checks two small helpers without any window: the persisted set of sends still in flight, and the
 * scan of Swift source text for imported modules. The send tests each start from an in-memory
 * defaults store of their own and read the raw stored entry back, so they fix the stored form as
 * well as the answers. The import tests are plain input and output over source strings and module
 * lists.
 */
#include "App/Shell/ImportedModules.h"
#include "App/Shell/InFlightSends.h"
#include "Base/Settings/UserDefaults.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

// A missing entry reads as an empty list. Each element is dereferenced as text unchecked, so call
// this only once the entry is known to hold texts.
std::vector<std::string> stored(const UserDefaults& defaults)
{
    std::vector<std::string> ids;
    if (const auto list = defaults.array(InFlightSends::key))
        for (const auto& value : *list)
            ids.push_back(*value.ifString());
    return ids;
}

TEST(InFlightSends, AreASetOfIdentifiersThatIsTakenOnce)
{
    const auto defaults = UserDefaults::makeInMemory();
    InFlightSends::recordSendInProgress("b", *defaults);
    InFlightSends::recordSendInProgress("a", *defaults);
    InFlightSends::recordSendInProgress("b", *defaults);
    // Recorded as b, a, b: the repeat collapses and the stored order is sorted, not the order of
    // recording.
    EXPECT_EQ(stored(*defaults), (std::vector<std::string> { "a", "b" }));
    InFlightSends::clearSendInProgress("c", *defaults);
    EXPECT_EQ(stored(*defaults), (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE(InFlightSends::consumeSendInProgress("a", *defaults));
    EXPECT_FALSE(InFlightSends::consumeSendInProgress("a", *defaults));
    InFlightSends::clearSendInProgress("b", *defaults);
    EXPECT_TRUE(stored(*defaults).empty());
}

TEST(InFlightSends, AnEntryThatIsNoListOfTextsCountsAsEmpty)
{
    const auto defaults = UserDefaults::makeInMemory();
    // The bare text equals the identifier asked for, yet must not match as if it were a
    // one-element list. Recording afterwards replaces the malformed entry outright.
    for (UserDefaults::Value value : { UserDefaults::Value("p1"), UserDefaults::Value(UserDefaults::Array { UserDefaults::Value(1) }) }) {
        defaults->set(InFlightSends::key, value);
        EXPECT_FALSE(InFlightSends::consumeSendInProgress("p1", *defaults));
        InFlightSends::recordSendInProgress("p2", *defaults);
        EXPECT_EQ(stored(*defaults), std::vector<std::string> { "p2" });
    }
}

TEST(ImportedModules, TopLevelImportsAreReadInSourceOrder)
{
    const struct {
        const char* name;
        const char* source;
        std::vector<std::string> modules;
    } cases[] = {
        { "plain imports", "import SwiftUI\nimport Charts\n\nstruct A {}", { "SwiftUI", "Charts" } },
        { "a symbol import and a submodule", "import struct Foundation.Date\nimport UIKit.UIView", { "Foundation", "UIKit" } },
        { "attributes before the keyword", "@testable import MyKit\n@_exported import Other", { "MyKit", "Other" } },
        { "comments and strings are skipped", "// import A\n/* import B /* nested */ import C */\nlet s = \"import D\"\nimport E",
            { "E" } },
        { "multi-line strings are skipped", "let s = \"\"\"\nimport F\n\"\"\"\nimport G", { "G" } },
        { "imports inside braces are not top-level", "func f() {\n  import H\n}\nimport I", { "I" } },
        { "a word import that is not a declaration", "let x = y; import J\nfoo.import K", { "J" } },
        { "no imports", "let a = 1", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImportedModules::importedModuleNames(c.source), c.modules);
    }
}

TEST(ImportedModules, OnlyNewUnsupportedModulesAreAdded)
{
    EXPECT_TRUE(ImportedModules::isSupportedFramework("SwiftUI"));
    EXPECT_FALSE(ImportedModules::isSupportedFramework("swiftui"));
    EXPECT_EQ(ImportedModules::supportedFrameworks().size(), 43u);
    // Foo was imported before, and SwiftUI and Charts are supported, which leaves Bar.
    EXPECT_EQ(ImportedModules::addedUnsupportedFrameworks({ "Foo", "SwiftUI" }, { "Foo", "SwiftUI", "Bar", "Charts" }),
        std::vector<std::string> { "Bar" });
    EXPECT_TRUE(ImportedModules::addedUnsupportedFrameworks({ "Foo" }, { "Foo", "MapKit" }).empty());
}

} // namespace
} // namespace vorlix
