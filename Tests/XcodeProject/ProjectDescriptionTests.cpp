/*
 * Checks the reading of a project description from JSON into typed targets, settings, sources and
 * dependencies, and the errors for input that cannot be used. The first test reads one broad
 * description and follows its values through the conversions. The second feeds a table of faulty
 * descriptions to the same fromJSON call and compares the error's kind and full message, which
 * names the place of the fault.
 */
#include "XcodeProject/Generator/ProjectDescription.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using Description = ProjectDescription;

TEST(ProjectDescription, ReadsTargetsSettingsAndDependenciesInTheFilesOrder)
{
    // Zeta stands before Alpha so that sorting by name would show. The values mix forms that must
    // be converted: a number as a version, a Boolean as a setting, a number inside a text list,
    // and sources both as one text and as a list of objects. Target types appear in short and full
    // form.
    const auto root = JSON::parse(R"({
        "name": "Demo",
        "settings": {"CODE_SIGN_IDENTITY": "-", "ENABLE_BITCODE": false},
        "targets": {
            "Zeta": {"type": "application", "platform": "auto", "supportedDestinations": ["iOS", "macCatalyst"],
                     "deploymentTarget": 17, "sources": "App",
                     "settings": {"base": {"OTHER_LDFLAGS": ["-ObjC", 1]}, "configs": {"debug": {"ONLY": "YES"}}},
                     "dependencies": [{"target": "Alpha", "destinationFilters": ["iOS"], "embed": false}, {"sdk": "StoreKit.framework"}]},
            "Alpha": {"type": "com.apple.product-type.app-extension", "platform": "iOS",
                      "sources": [{"path": "Ext", "excludes": ["Old"]}], "info": {"path": "Ext/Info.plist"}}
        }})");
    const auto project = Description::fromJSON(root, "/work/demo");
    EXPECT_EQ(project.basePath, "/work/demo");
    // The checks below index into the list, so a wrong count has to stop the test here.
    ASSERT_EQ(project.targets.size(), 2u);
    const auto& zeta = project.targets[0];
    EXPECT_EQ(zeta.name, "Zeta");
    EXPECT_TRUE(zeta.isApplication());
    EXPECT_EQ(zeta.platform, Description::Platform::automatic);
    EXPECT_TRUE(zeta.supports(Description::Destination::macCatalyst));
    // A Catalyst destination does not imply a native macOS one.
    EXPECT_FALSE(zeta.supports(Description::Destination::macOS));
    // The JSON number 17 becomes a version with a minor part, written "17.0".
    EXPECT_EQ(zeta.deploymentTarget->formatted(), "17.0");
    // A plain text is shorthand for a single source without excludes.
    EXPECT_EQ(zeta.sources, (std::vector<Description::Source> { { "App", {} } }));
    // Setting values are held as text, so the number 1 in the list becomes "1".
    EXPECT_EQ(zeta.settings.base.at("OTHER_LDFLAGS"), (Description::SettingValue { std::vector<std::string> { "-ObjC", "1" } }));
    EXPECT_EQ(zeta.settings.configs.at("debug").at("ONLY"), Description::SettingValue { "YES" });
    ASSERT_EQ(zeta.dependencies.size(), 2u);
    EXPECT_EQ(zeta.dependencies[0].destinationFilters, (std::vector { Description::Destination::iOS }));
    EXPECT_EQ(zeta.dependencies[0].embed, false);
    EXPECT_EQ(zeta.dependencies[1].kind, Description::Dependency::Kind::sdk);
    EXPECT_EQ(project.targets[1].sources[0].excludes, std::vector<std::string> { "Old" });
    // An info block that gives just a path gets an empty object as its properties, not a null.
    EXPECT_EQ(project.targets[1].info->properties, JSON::object());
    // Booleans turn into Xcode's words, so false reads back as "NO".
    EXPECT_EQ(*settingText(project.settings.base, "ENABLE_BITCODE"), "NO");
}

TEST(ProjectDescription, RefusesWhatCannotBecomeAProjectNamingWhere)
{
    struct Case {
        std::string json;
        std::string message;
        // Defaults to malformed, so a row names a kind only when it expects another one.
        ProjectDescriptionError::Case errorCase = ProjectDescriptionError::Case::malformed;
    };
    // Where a fault lies inside a target, the message opens with the dotted path to it, such as
    // targets.A.settings.base.X. A missing "type" is reported at the target itself. The dependency
    // row fails because A is the sole target and B is not defined. In the last row the call passes
    // no generator version, and the message reports it as 0.0, which is below the requested 2.0.
    const std::vector<Case> cases {
        { R"([])", "project: expected an object" },
        { R"({"name": "../up"})", "name: a project's name is one file name" },
        { R"({"name": "P", "targets": {"A": {"platform": "iOS"}}})", "targets.A: missing \"type\"" },
        { R"({"name": "P", "targets": {"A": {"type": "application", "platform": "iPadOS"}}})", "targets.A.platform: unknown platform 'iPadOS'" },
        { R"({"name": "P", "targets": {"A": {"type": "application", "platform": "auto"}}})", "targets.A: platform \"auto\" needs \"supportedDestinations\"" },
        { R"({"name": "P", "targets": {"A": {"type": "application", "platform": "iOS", "deploymentTarget": "soon"}}})",
            "targets.A.deploymentTarget: 'soon' is not a version" },
        { R"({"name": "P", "targets": {"A": {"type": "application", "platform": "iOS", "settings": {"base": {"X": {}}}}}})",
            "targets.A.settings.base.X: expected a text, number or Boolean" },
        { R"({"name": "P", "targets": {"A": {"type": "application", "platform": "iOS", "dependencies": [{"target": "B"}]}}})",
            "targets.A: depends on 'B', which is not a target of the project", ProjectDescriptionError::Case::unknownTarget },
        { R"({"name": "P", "options": {"minimumVersion": "2.0"}})", "the project asks for generator version 2.0, this is 0.0",
            ProjectDescriptionError::Case::versionTooOld },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            (void)Description::fromJSON(JSON::parse(c.json), "/p");
            // Reached only when nothing was thrown; without it, a faulty description that was
            // accepted would pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const ProjectDescriptionError& error) {
            EXPECT_EQ(error.errorCase(), c.errorCase);
            EXPECT_EQ(error.description(), c.message);
        }
    }
}

} // namespace
} // namespace vorlix
