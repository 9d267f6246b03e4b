/*
 * Checks the values around a run: its status and trigger, the list of targets that can be run,
 * slot events, device descriptors and the text form of a bezel path. Values with a JSON form are
 * read from literal texts and written back, which shows what is refused, what is ignored and which
 * keys are left out. Other tests convert one value into another, such as an internal status into
 * the one that is encoded, or a project into a sorted list of options. One test writes a small
 * project file to a temporary folder first; the others work in memory.
 */
#include "Base/Async/TaskHandle.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/DecodingError.h"
#include "BuildPipeline/Preview/BezelPathText.h"
#include "BuildPipeline/Preview/PreviewSlotEvent.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "BuildPipeline/Run/RunTargetOption.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix {
namespace {

using Kind = RunStatus::ErrorKind;

// Calls without an argument give equal errors, and naming another cause gives an unequal one. The
// comparison tests below rely on both.
SimulatorHostError hostError(SimulatorHostError::Case cause = SimulatorHostError::Case::failedToBootSimulator)
{
    return SimulatorHostError(cause);
}

TEST(RunStatus, DecodesTheSixTypesAndRefusesWhatIsNotOneOfThem)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<RunStatus> status; // none: fails
    };
    // The message and kind keys count only for the error type, so idle passes over the kind
    // "nonsense", while an error with an unknown kind is refused. An error needs its message, but
    // its host error may be null, which reads the same as none.
    const Case cases[] = {
        { "idle with extra keys", R"({"type":"idle","message":"m","kind":"nonsense"})", RunStatus::idle() },
        { "preparing", R"({"type":"preparingDevice"})", RunStatus::preparingDevice() },
        { "budget", R"({"type":"limitedByBudget"})", RunStatus::limitedByBudget() },
        { "building", R"({"type":"building"})", RunStatus::building() },
        { "running", R"({"type":"running"})", RunStatus::running() },
        { "build error", R"({"type":"error","message":"m","kind":"build"})", RunStatus::error("m", Kind::build) },
        { "null host error", R"({"type":"error","message":"m","kind":"runtime","simulatorHostError":null})", RunStatus::error("m", Kind::runtime) },
        { "error without message", R"({"type":"error","kind":"runtime"})", std::nullopt },
        { "unknown kind", R"({"type":"error","message":"m","kind":"crash"})", std::nullopt },
        { "seventh type", R"({"type":"paused"})", std::nullopt },
        { "type in other case", R"({"type":"Running"})", std::nullopt },
        { "no type", R"({"message":"m"})", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status) {
            EXPECT_EQ(JSONDecoder().decode<RunStatus>(c.json), *c.status);
        } else {
            // Asks only for a DecodingError, not for a certain kind of it.
            EXPECT_THROW(JSONDecoder().decode<RunStatus>(c.json), DecodingError);
        }
    }
}

TEST(RunStatus, EncodesErrorsWithoutAHostErrorKeyWhenThereIsNoneAndKeepsOneThatIs)
{
    // The null is read as no host error and the key is gone when the status is written again, so
    // the text does not come back unchanged although the value is the same.
    const auto decodedNull = JSONDecoder().decode<RunStatus>(R"({"type":"error","message":"m","kind":"runtime","simulatorHostError":null})");
    EXPECT_EQ(JSONEncoder().encode(decodedNull), R"({"type":"error","message":"m","kind":"runtime"})");
    EXPECT_EQ(JSONEncoder().encode(RunStatus::running()), R"({"type":"running"})");

    const RunStatus withHost = RunStatus::error("boot", Kind::runtime, hostError());
    // Encodes to a JSON value instead of text, so the key can be looked up without fixing how the
    // host error itself is laid out.
    const JSON encoded = JSONEncoder().encodeToJSON(withHost);
    EXPECT_TRUE(encoded.contains("simulatorHostError"));
    EXPECT_EQ(JSONDecoder().decodeFromJSON<RunStatus>(encoded), withHost);
}

TEST(RunStatus, ComparesErrorsByMessageKindAndHostError)
{
    struct Case {
        const char* name;
        RunStatus a;
        RunStatus b;
        bool equal;
    };
    // An error with a host error differs from the same error without one, so dropping it on the
    // way would be noticed by the round trip above.
    const Case cases[] = {
        { "same error", RunStatus::error("m", Kind::build), RunStatus::error("m", Kind::build), true },
        { "other kind", RunStatus::error("m", Kind::build), RunStatus::error("m", Kind::runtime), false },
        { "other message", RunStatus::error("m", Kind::build), RunStatus::error("n", Kind::build), false },
        { "one host error", RunStatus::error("m", Kind::runtime, hostError()), RunStatus::error("m", Kind::runtime), false },
        { "other host errors", RunStatus::error("m", Kind::runtime, hostError()),
            RunStatus::error("m", Kind::runtime, hostError(SimulatorHostError::Case::deviceNotBooted)), false },
        { "equal host errors", RunStatus::error("m", Kind::runtime, hostError()), RunStatus::error("m", Kind::runtime, hostError()), true },
        { "cases", RunStatus::idle(), RunStatus::building(), false },
    };
    const std::hash<RunStatus> hash;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the result of == with the expected flag, so one line serves the equal rows and
        // the unequal ones.
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equal values must have equal hashes. Unequal ones are allowed to collide, so nothing is
        // asked of them.
        if (c.equal) {
            EXPECT_EQ(hash(c.a), hash(c.b));
        }
    }
}

TEST(RunStatus, ComesFromASlotsOwnStatusWithTheErrorsTexts)
{
    using S = InternalRunStatus;
    // The internal running state carries a task handle. The converted status has no place for it
    // and equals a plain running one.
    EXPECT_EQ(RunStatus(S { S::Running { std::make_shared<TaskHandle>() } }), RunStatus::running());
    EXPECT_EQ(RunStatus(S { S::LimitedByBudget {} }), RunStatus::limitedByBudget());

    // A cancelled build is still an error of kind build and takes its message from the build
    // error's own display text. It does not turn into idle.
    const RunStatus cancelledBuild(S { S::BuildError { BuildCoordinator::BuildError::cancelled() } });
    EXPECT_EQ(cancelledBuild.errorKind(), Kind::build);
    EXPECT_EQ(cancelledBuild.errorMessage(), BuildCoordinator::BuildError::cancelled().displayDescription());

    const RunStatus notBooted(S { S::Error { RunDestinationError::deviceNotBooted() } });
    // Comparing with an error built from two arguments also shows that no host error was added.
    EXPECT_EQ(notBooted, RunStatus::error("Simulator device is not booted.", Kind::runtime));

    // A destination error made from a host error keeps it in the status, so the cause can still be
    // told apart after the conversion.
    const RunStatus host(S { S::Error { RunDestinationError(hostError()) } });
    ASSERT_TRUE(host.failure());
    EXPECT_EQ(host.failure()->simulatorHostError, hostError());
    EXPECT_EQ(host.failure()->kind, Kind::runtime);
}

TEST(RunTrigger, ReadsOnlyItsThreeTexts)
{
    EXPECT_EQ(fromRawValue<RunTrigger>("autoRun"), RunTrigger::autoRun);
    EXPECT_EQ(fromRawValue<RunTrigger>("agent"), RunTrigger::agent);
    // Matching is exact, so the capital letter alone is enough to give none.
    EXPECT_EQ(fromRawValue<RunTrigger>("Manual"), std::nullopt);
    EXPECT_EQ(fromRawValue<RunStatus::ErrorKind>("runtime"), Kind::runtime);
}

// One name fills the scheme, the target and the product, and the bundle identifier is "app." plus
// that name, so "App 10" becomes "app.App 10". Only the name, the platforms and the product type
// vary between targets.
ImportedXcodeProject::RunnableTarget importedTarget(std::string name, std::vector<std::string> platforms, std::string productType)
{
    return {
        .container = ImportedXcodeProject::Container::xcodeProject("/p/P.xcodeproj"),
        .schemeName = name,
        .targetName = name,
        .bundleIdentifier = "app." + name,
        .fullProductName = name + ".app",
        .productType = std::move(productType),
        .supportedPlatforms = std::move(platforms),
        .targetedDeviceFamilies = {},
        .deploymentTarget = std::nullopt,
    };
}

TEST(RunTargetOption, ListsImportedTargetsInFinderOrderWithoutThoseOfNoPlatform)
{
    const std::string app = "com.apple.product-type.application";
    ImportedXcodeProject project;
    project.rootURL = "/p";
    // Given out of order, with one target that has no platforms and one that is a framework. The
    // first must drop out of the list; the second stays in it but must not become the default.
    project.runnableTargets = {
        importedTarget("App 10", { "iphoneos" }, app),
        importedTarget("Nowhere", {}, app),
        importedTarget("app 2", { "macosx" }, "com.apple.product-type.framework"),
        importedTarget("Watch", { "watchos" }, app),
    };
    const auto options = RunTargetOption::options(BuildSettings::Source::imported(project));
    std::vector<std::string> names;
    for (const auto& option : options)
        names.push_back(option.name);
    // The order ignores case and compares runs of digits as numbers, so 2 comes before 10. A plain
    // comparison of characters would put "App 10" first, as a capital letter sorts before a small
    // one and "1" before "2".
    EXPECT_EQ(names, (std::vector<std::string> { "app 2", "App 10", "Watch" }));
    // Sorting moved this target from index 0 to index 1, and its identifier has to move with it.
    EXPECT_EQ(options[1].id, project.runnableTargets[0].id());
    EXPECT_EQ(options[1].bundleIdentifier, "app.App 10");
    // The first application, not the first target.
    EXPECT_EQ(RunTargetOption::defaultApplicationTarget(options)->name, "App 10");
    // A source that is only code has no targets to offer, which gives an empty list and not an
    // error.
    EXPECT_TRUE(RunTargetOption::options(BuildSettings::Source::code("print(1)")).empty());
}

TEST(RunTargetOption, ListsTheFolderPreviewTargetsWithoutAProductType)
{
    const std::filesystem::path folder = test::temporaryRoot() / "Targets";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the options are read from it. The targets stand in the reverse of the
    // expected order.
    std::ofstream(folder / "Project.json") << R"({"name":"P","targets":{
        "App 10":{"type":"application","platform":"iOS"},
        "App 2":{"type":"application","platform":"watchOS"}}})";
    const auto options = RunTargetOption::options(BuildSettings::Source::directory(folder));
    ASSERT_EQ(options.size(), 2U);
    EXPECT_EQ(options[0].id, "App 2");
    EXPECT_EQ(options[0].name, "App 2");
    // The file does call the target an application, but the option carries no product type. The
    // choice of a default therefore finds no application in this list.
    EXPECT_EQ(options[0].productType, std::nullopt);
    EXPECT_TRUE(options[0].supportedPlatforms.watchOS);
    EXPECT_EQ(options[1].name, "App 10");
    // Without an application among them the first is the default.
    EXPECT_EQ(RunTargetOption::defaultApplicationTarget(options)->name, "App 2");
    // An empty list has no first entry to fall back on, so the result is none and callers have to
    // check it before use.
    EXPECT_EQ(RunTargetOption::defaultApplicationTarget({}), std::nullopt);
}

TEST(RunTargetOption, MapsPlatformsToFamilies)
{
    using F = Device::Family;
    // The flags are given by position: the second stands for the iPad, the third for the Mac and
    // the fourth for the watch, as the expectations below show.
    const SupportedPlatforms macOnly(false, false, true, false);
    const RunTargetOption mac { "m", "m", std::nullopt, macOnly, std::nullopt };
    EXPECT_FALSE(mac.supports(F::unknown));
    // The family any is not a wildcard that is always supported. It needs at least one family that
    // can be previewed, which a Mac target lacks and the watch target below has.
    EXPECT_FALSE(mac.supports(F::any));
    const RunTargetOption watch { "w", "w", std::nullopt, SupportedPlatforms(false, false, false, true), std::nullopt };
    EXPECT_TRUE(watch.supports(F::any));
    EXPECT_TRUE(watch.supports(F::watch));
    EXPECT_FALSE(watch.supports(F::iphone));

    EXPECT_EQ(previewDeviceFamilies(SupportedPlatforms(false, true, false, true)), (std::vector<F> { F::ipad, F::watch }));
    // No platform at all falls back to the iPhone, whereas a target for the Mac alone gives an
    // empty list. The two must not be treated alike.
    EXPECT_EQ(previewDeviceFamilies(SupportedPlatforms()), std::vector<F> { F::iphone });
    EXPECT_TRUE(previewDeviceFamilies(macOnly).empty());
    // With the iPad and the watch supported, the primary family is the first entry of the list
    // above. For the Mac alone there is no entry, and the result is any.
    EXPECT_EQ(primaryDeviceFamily(SupportedPlatforms(false, true, false, true)), F::ipad);
    EXPECT_EQ(primaryDeviceFamily(macOnly), F::any);
}

TEST(PreviewSlotEvent, CodesEveryCaseAndIgnoresKeysOfOtherCases)
{
    const DeviceDescriptor descriptor { "ID", "iPhone 16", std::nullopt, "iphone", 0.13, std::nullopt, "M 0 0 L 1 0" };
    // The checks after the loop use events[1] and events[5], so new entries belong at the end.
    const std::vector<PreviewSlotEvent> events = {
        { PreviewSlotEvent::StatusChanged { RunStatus::error("m", Kind::build) } },
        { PreviewSlotEvent::DeviceAcquired { descriptor, true } },
        { PreviewSlotEvent::DeviceReleased {} },
        { PreviewSlotEvent::LogsAppended { { "a", "" } } },
        { PreviewSlotEvent::LogsCleared {} },
        { PreviewSlotEvent::WaitingForBootChanged { true } },
        { PreviewSlotEvent::BootDelayChanged { false } },
        { PreviewSlotEvent::OrientationChanged { DeviceOrientation::landscapeRight } },
        { PreviewSlotEvent::ContentSizeCategoryChanged { ContentSizeCategory::extraSmall } },
        { PreviewSlotEvent::RenderedFirstFrame {} },
    };
    for (const auto& event : events) {
        SCOPED_TRACE(std::string(event.typeName()));
        const std::string text = JSONEncoder().encode(event);
        const auto back = JSONDecoder().decode<PreviewSlotEvent>(text);
        // Comparing text with text would miss a field that is dropped in both directions. The
        // exact texts below cover that for two of the events.
        EXPECT_EQ(JSONEncoder().encode(back), text);
    }
    EXPECT_EQ(JSONEncoder().encode(events[1]),
        R"({"type":"deviceAcquired","descriptor":{"id":"ID","name":"iPhone 16","family":"iphone","screenCornerRadius":0.13,"screenBezelPath":"M 0 0 L 1 0"},"isNew":true})");
    EXPECT_EQ(JSONEncoder().encode(events[5]), R"({"type":"waitingForBootChanged","value":true})");
    // The extra value belongs to the flag events. It is ignored here, and the type alone chooses
    // the case.
    EXPECT_TRUE(JSONDecoder().decode<PreviewSlotEvent>(R"({"type":"logsCleared","value":true})").as<PreviewSlotEvent::LogsCleared>());
    EXPECT_THROW(JSONDecoder().decode<PreviewSlotEvent>(R"({"type":"LogsCleared"})"), DecodingError);
    EXPECT_THROW(JSONDecoder().decode<PreviewSlotEvent>(R"({"type":"deviceAcquired","descriptor":{"id":"a","name":"b","family":"c"}})"),
        DecodingError);
}

TEST(DeviceDescriptor, CodesOnlyWhatIsPresentAndReadsItsFamilyLoosely)
{
    // The null ratio is read as absent, so its key does not return when the descriptor is written.
    // The family keeps its capitals in the text, and only deviceFamily maps it to a known value.
    const auto bare = JSONDecoder().decode<DeviceDescriptor>(R"({"id":"a","name":"b","family":"WATCH","screenAspectRatio":null})");
    EXPECT_EQ(bare.screenAspectRatio, std::nullopt);
    EXPECT_EQ(JSONEncoder().encode(bare), R"({"id":"a","name":"b","family":"WATCH"})");
    EXPECT_EQ(bare.deviceFamily(), Device::Family::watch);
    // A family text that matches nothing is no error. It is stored as it is and maps to unknown.
    const DeviceDescriptor toaster { "a", "b", std::nullopt, "toaster", std::nullopt, std::nullopt, std::nullopt };
    EXPECT_EQ(toaster.deviceFamily(), Device::Family::unknown);
    EXPECT_THROW(JSONDecoder().decode<DeviceDescriptor>(R"({"id":"a","name":"b"})"), DecodingError);
}

TEST(BezelPathText, ReadsBackTheSamePath)
{
    QPainterPath path;
    // One third, two thirds and 1e-7 are chosen coordinates that a short decimal text would round.
    // The comparison below is exact, so the text has to keep the full precision of each double.
    path.moveTo(0.1, 1.0 / 3.0);
    path.lineTo(0.9, 0.25);
    path.cubicTo(1, 0.5, 0.75, 1e-7, 0.5, 0.6666666666666666);
    path.closeSubpath();
    const std::string text = bezelPathText(path);
    const auto back = bezelPathFromText(text);
    ASSERT_TRUE(back);
    // Ends the test if the counts differ, so that the loop never asks for an element past the end.
    // QPainterPath stores a curve as three elements, and closing adds a line back to the start
    // when the path does not end there. This path therefore has six: the move, the line, three for
    // the curve and the closing line.
    ASSERT_EQ(back->elementCount(), path.elementCount());
    for (int index = 0; index < path.elementCount(); ++index) {
        EXPECT_EQ(back->elementAt(index).type, path.elementAt(index).type);
        EXPECT_EQ(back->elementAt(index).x, path.elementAt(index).x);
        EXPECT_EQ(back->elementAt(index).y, path.elementAt(index).y);
    }
    // A move needs two coordinates, so one number is refused and no partial path comes back.
    EXPECT_EQ(bezelPathFromText("M 1"), std::nullopt);
    // The coordinates are complete here, but the command letter is not one that can be read, and
    // the answer is again none.
    EXPECT_EQ(bezelPathFromText("Q 1 2"), std::nullopt);
}

} // namespace
} // namespace vorlix
