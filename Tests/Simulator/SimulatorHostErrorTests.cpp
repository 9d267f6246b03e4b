/*
 * Pins down the texts, categories and JSON form of SimulatorHostError, and how leniently runtime
 * versions are parsed. A cause has three texts: a raw name used in JSON, a technical message, and
 * a sentence for the user that comes from its category. Whatever lies beneath an error is kept
 * both as a live exception chain and as a record of plain fields, and the record is what is
 * encoded and compared. The remaining tests follow that record from host, framework and
 * command-line errors into its printed description.
 */
#include "Platform/ObjectRuntime/RtValue.h"
#include "Simulator/Models/RuntimeVersion.h"
#include "Simulator/Models/SimulatorHostError.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vorlix {
namespace {

using C = SimulatorHostError::Case;
using U = UserVisibleError;

TEST(SimulatorHostError, EveryCauseHasItsMessageCategoryAndSentence)
{
    // The raw name is part of the stored JSON, so renaming a cause also changes what can be
    // decoded. The category selects the sentence shown to the user.
    struct Row {
        C cause;
        const char* raw;
        const char* message;
        U category;
    };
    // The rows must stand in the order of the enum, because the loop below compares each cause's
    // numeric value with its row index.
    const Row rows[] = {
        { C::cancelled, "cancelled", "Operation canceled.", U::operationCanceled },
        { C::failedToCreateDeviceSetDirectory, "failedToCreateDeviceSetDirectory", "Failed to create the device set directory.", U::simulatorUnavailable },
        { C::simulatorContextUnavailable, "simulatorContextUnavailable", "simulator context is unavailable.", U::simulatorUnavailable },
        { C::simulatorDeviceSetUnavailable, "simulatorDeviceSetUnavailable", "simulator device set is unavailable.", U::simulatorUnavailable },
        { C::noMatchingDevice, "noMatchingDevice", "No simulator matches the request.", U::noCompatibleSimulator },
        { C::deviceNotEmbedded, "deviceNotEmbedded", "The device isn't embedded by ZevudeZido.", U::noCompatibleSimulator },
        { C::deviceBorrowedByAnotherWindow, "deviceBorrowedByAnotherWindow", "The device is borrowed by another window.", U::noCompatibleSimulator },
        { C::deviceNoLongerAvailable, "deviceNoLongerAvailable", "The device is no longer available.", U::noCompatibleSimulator },
        { C::noMatchingRuntime, "noMatchingRuntime", "No runtime matches the request.", U::noCompatibleSimulator },
        { C::noDeviceTypesAvailable, "noDeviceTypesAvailable", "No device types are available for the requested family.", U::noCompatibleSimulator },
        { C::externalSimulatorUnavailable, "externalSimulatorUnavailable", "No iPhone simulator is available.", U::noCompatibleSimulator },
        { C::failedToListSimulators, "failedToListSimulators", "Unable to list simulators.", U::simulatorUnavailable },
        { C::failedToDecodeSimctlList, "failedToDecodeSimctlList", "Unable to read the simulator list.", U::simulatorUnavailable },
        { C::failedToBootSimulatorWithSimctl, "failedToBootSimulatorWithSimctl", "Unable to boot the simulator with simctl.", U::simulatorFailedToStart },
        { C::failedToInstallAppWithSimctl, "failedToInstallAppWithSimctl", "Failed to install the app with simctl.", U::failedToInstallApp },
        { C::failedToLaunchAppWithSimctl, "failedToLaunchAppWithSimctl", "Failed to launch the app with simctl.", U::failedToLaunchApp },
        { C::failedToCaptureSimulatorScreenshot, "failedToCaptureSimulatorScreenshot", "Failed to capture a simulator screenshot.", U::simulatorUnavailable },
        { C::displayDescriptorMissing, "displayDescriptorMissing", "Display descriptor not found.", U::simulatorDisplayUnavailable },
        { C::deviceSetNotificationsUnavailable, "deviceSetNotificationsUnavailable", "Device set notifications are unavailable.", U::simulatorDisplayUnavailable },
        { C::deviceMissingUDID, "deviceMissingUDID", "simulator device identifier is missing.", U::simulatorUnavailable },
        { C::failedToCreateSimulatorDevice, "failedToCreateSimulatorDevice", "Failed to create the simulator device.", U::simulatorUnavailable },
        { C::failedToDeleteSimulatorDevice, "failedToDeleteSimulatorDevice", "Failed to delete the simulator device.", U::simulatorUnavailable },
        { C::failedToBootSimulator, "failedToBootSimulator", "simulator boot failed.", U::simulatorFailedToStart },
        { C::failedToShutDownSimulator, "failedToShutDownSimulator", "simulator shutdown failed.", U::simulatorUnavailable },
        { C::failedToCreateCoreSimulatorContext, "failedToCreateCoreSimulatorContext", "Unable to create the CoreSimulator context.", U::simulatorUnavailable },
        { C::coreSimulatorDeviceSetNotFound, "coreSimulatorDeviceSetNotFound", "simulator device set not found.", U::simulatorUnavailable },
        { C::incompatibleFramework, "incompatibleFramework", "Required simulator frameworks are incompatible.", U::simulatorUnavailable },
        { C::failedToAllocateHIDClient, "failedToAllocateHIDClient", "Unable to allocate the HID client.", U::simulatorUnavailable },
        { C::failedToInitializeHIDClient, "failedToInitializeHIDClient", "Unable to initialize the HID client.", U::simulatorUnavailable },
        { C::failedToConnectHostView, "failedToConnectHostView", "Failed to connect the host view.", U::simulatorDisplayUnavailable },
        { C::failedToConnectDeviceView, "failedToConnectDeviceView", "Failed to connect the device view.", U::simulatorDisplayUnavailable },
        { C::failedToPrepareSimulator, "failedToPrepareSimulator", "Failed to prepare the simulator.", U::simulatorFailedToStart },
        { C::failedToResolveSimulatorDevice, "failedToResolveSimulatorDevice", "Failed to resolve the simulator device.", U::noCompatibleSimulator },
        { C::failedToLaunchAppInSimulator, "failedToLaunchAppInSimulator", "Failed to launch the app in the simulator.", U::failedToLaunchApp },
        { C::deviceNotBooted, "deviceNotBooted", "simulator device is not booted.", U::simulatorNotRunning },
        { C::failedToListRuntimes, "failedToListRuntimes", "Unable to list simulator runtimes.", U::simulatorUnavailable },
        { C::failedToDeleteRuntime, "failedToDeleteRuntime", "Unable to delete simulator runtime.", U::simulatorUnavailable },
        { C::unsupportedRuntimeFormat, "unsupportedRuntimeFormat", "Runtime format is unsupported.", U::noCompatibleSimulator },
        { C::failedToDownloadRuntime, "failedToDownloadRuntime", "Failed to download runtime.", U::simulatorUnavailable },
        { C::xcodeNotFound, "xcodeNotFound", "Xcode not found.", U::xcodeRequired },
    };
    // A new cause without a row stops the build here. Together with the index check it means that
    // each cause has exactly one row.
    static_assert(std::size(rows) == SimulatorHostError::causeCount);
    // Several causes share a sentence. For example, noMatchingDevice and noMatchingRuntime have
    // different messages, but both tell the user that no compatible simulator is available.
    const std::map<U, std::string> sentences = {
        { U::operationCanceled, "The operation was canceled." },
        { U::simulatorUnavailable, "The simulator isn't available." },
        { U::noCompatibleSimulator, "No compatible simulator is available." },
        { U::simulatorNotRunning, "The simulator isn't running." },
        { U::simulatorFailedToStart, "The simulator couldn't start." },
        { U::simulatorDisplayUnavailable, "The simulator display isn't available." },
        { U::failedToInstallApp, "The app couldn't be installed." },
        { U::failedToLaunchApp, "The app couldn't be launched." },
        { U::xcodeRequired, "Xcode is required but wasn't found." },
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // Catches a swapped or repeated row, which the count alone would let through.
        EXPECT_EQ(static_cast<std::size_t>(row.cause), i) << row.raw;
        EXPECT_EQ(rawValue(row.cause), row.raw);
        EXPECT_EQ(message(row.cause), row.message) << row.raw;
        EXPECT_EQ(userVisibleError(row.cause), row.category) << row.raw;
        // displayDescription() must give the category's sentence, not the technical message. at()
        // throws if a category has no sentence in the map.
        EXPECT_EQ(SimulatorHostError(row.cause).displayDescription(), sentences.at(row.category)) << row.raw;
    }
}

TEST(SimulatorHostError, CodesWithAndWithoutUnderlyingError)
{
    const SimulatorHostError bare(C::xcodeNotFound);
    EXPECT_FALSE(bare.underlyingError());
    // With nothing beneath the error the underlyingError key is left out altogether, not written
    // as null.
    EXPECT_EQ(JSONEncoder().encode(bare), R"({"cause":"xcodeNotFound"})");
    EXPECT_EQ(JSONDecoder().decode<SimulatorHostError>(R"({"cause":"xcodeNotFound"})"), bare);

    // Details alone are enough to create an underlying record; no exception has to be given.
    const SimulatorHostError detailed(C::failedToBootSimulator, { .internalDetails = "Missing bootStatus.", .line = 12 });
    ASSERT_TRUE(detailed.underlyingError());
    // An exact string match, so the order of the keys and the omission of absent fields are both
    // part of the format.
    EXPECT_EQ(JSONEncoder().encode(detailed), R"({"cause":"failedToBootSimulator","underlyingError":{"internalDetails":"Missing bootStatus.","line":12}})");
    EXPECT_EQ(JSONDecoder().decode<SimulatorHostError>(JSONEncoder().encode(detailed)), detailed);

    const SimulatorHostError wrapped(C::failedToListSimulators, { .underlyingError = std::make_exception_ptr(GenericError("disk full")) });
    // The exception has been turned into plain fields: its text becomes the localized description,
    // and its type shows in the domain.
    const auto& record = *wrapped.underlyingError();
    EXPECT_EQ(record.localizedDescription, "disk full");
    EXPECT_EQ(record.errorDomain, "Vorlix.GenericError");
    // These two must be present, but their values are left open.
    EXPECT_TRUE(record.errorCode && record.reflectedDescription);
    EXPECT_FALSE(record.internalDetails);
    EXPECT_TRUE(wrapped.underlying()) << "the cause stays on the house chain";
    // JSON carries the record and not the exception object. Equality and hash therefore can't
    // depend on the live exception, or a decoded error would differ from the one it was encoded
    // from.
    const auto back = JSONDecoder().decode<SimulatorHostError>(JSONEncoder().encode(wrapped));
    EXPECT_EQ(back, wrapped);
    EXPECT_EQ(std::hash<SimulatorHostError>()(back), std::hash<SimulatorHostError>()(wrapped));

    // The same cause with different details is a different error.
    EXPECT_NE(bare, SimulatorHostError(C::xcodeNotFound, { .internalDetails = "x" }));
    // Raw names are case-sensitive, the cause is required, and it must be a string. Each of these
    // inputs breaks one of those rules, and decoding must throw rather than fall back to a default
    // cause.
    for (const char* bad : { R"({"cause":"XcodeNotFound"})", R"({})", R"({"cause":3})" })
        EXPECT_THROW(JSONDecoder().decode<SimulatorHostError>(bad), DecodingError) << bad;
}

TEST(SimulatorHostError, AFrameworkErrorKeepsItsOwnDomainAndCode)
{
    // An RtError brings a domain and a code of its own. Both must reach the record unchanged, so
    // that code 405 can still be recognised there, instead of being replaced by a domain built
    // from the C++ type.
    const SimulatorHostError wrapped(SimulatorHostError::Case::failedToBootSimulator,
        { .underlyingError = std::make_exception_ptr(RtError("com.apple.CoreSimulator.SimError", 405, "Unable to boot device in current state: Booted")) });
    const auto& record = *wrapped.underlyingError();
    EXPECT_EQ(record.errorDomain, "com.apple.CoreSimulator.SimError");
    EXPECT_EQ(record.errorCode, 405);
    EXPECT_EQ(record.localizedDescription, "Unable to boot device in current state: Booted");
    // The reflected description puts domain, code and quoted text on one line, so a log entry made
    // from it is complete without the other fields.
    EXPECT_EQ(record.reflectedDescription,
        "Error Domain=com.apple.CoreSimulator.SimError Code=405 \"Unable to boot device in current state: Booted\"");
}

TEST(SimulatorHostError, StandardErrorTextWinsOverTheError)
{
    // Both an exception and standard error text are given. The text wins: "ignored" doesn't appear
    // in the record, which is built from a StdErrError joining command and output as "simctl
    // install: No such app".
    const SimulatorHostError error(C::failedToInstallAppWithSimctl,
        { .underlyingError = std::make_exception_ptr(GenericError("ignored")), .command = "simctl install", .stderrText = "No such app" });
    EXPECT_EQ(error.underlyingError()->localizedDescription, "simctl install: No such app");
    EXPECT_EQ(error.underlyingError()->errorDomain, "Vorlix.StdErrError");
    // The live chain has to agree with the record, so code that searches it by type finds the
    // StdErrError too.
    EXPECT_NE(findInChain<StdErrError>(error.underlying()), nullptr);

    EXPECT_EQ(StdErrError("simctl boot", "Boom").description(), "simctl boot: Boom");
    // An empty command counts as no command, so the text doesn't begin with a stray colon.
    EXPECT_EQ(StdErrError("", "Boom").description(), "Boom");
    EXPECT_EQ(StdErrError(std::nullopt, "Boom").description(), "Boom");
    // A host error as the lower level reports its sentence.
    const SimulatorHostError outer(C::failedToPrepareSimulator, { .underlyingError = std::make_exception_ptr(SimulatorHostError(C::deviceNotBooted)) });
    // The inner error contributes its user sentence, not its technical message "simulator device
    // is not booted."
    EXPECT_EQ(outer.underlyingError()->localizedDescription, "The simulator isn't running.");
}

TEST(SimulatorHostError, DetailedDescriptionShowsNilForAbsentFields)
{
    const SimulatorHostError error(C::failedToBootSimulator, { .internalDetails = "Missing bootStatus." });
    const std::string text = error.underlyingError()->detailedDescription();
    // The fields come in a fixed order and absent ones are printed as nil, so the number of lines
    // doesn't depend on what is known. The payload follows last, and the check stops at its label
    // because the rest is looked at separately.
    EXPECT_TRUE(text.starts_with("Line: nil\nLocalized description: nil\nReflected description: nil\nDomain: nil\nCode: nil\n"
                                 "Internal details: Missing bootStatus.\nPayload: "))
        << text;
    EXPECT_NE(text.find("internalDetails: \"Missing bootStatus.\""), std::string::npos);
    // No newline at the end, so the text can be placed inside a longer message.
    EXPECT_FALSE(text.ends_with("\n"));
}

TEST(RuntimeVersion, ParsesLeniently)
{
    struct Case {
        const char* text;
        std::optional<SemanticVersion> version;
    };
    const Case cases[] = {
        { "", std::nullopt },
        { "abc", std::nullopt },
        { "17", SemanticVersion { 17, 0, 0 } },
        { "1.2.3.4", SemanticVersion { 1, 2, 3 } },
        { "18-2", SemanticVersion { 18, 2, 0 } },
        { "com.apple.CoreSimulator.SimRuntime.iOS-18-2", SemanticVersion { 18, 2, 0 } },
        { "watchOS-11-4", SemanticVersion { 11, 4, 0 } },
        { "iOS 18.2 (22C150)", SemanticVersion { 18, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseRuntimeVersion(c.text), c.version) << c.text;
    // The extra parentheses are needed because the preprocessor would otherwise split the braces
    // at their commas into further macro arguments.
    EXPECT_EQ(parseRuntimeVersion("iOS-18-0"), (SemanticVersion { 18, 0, 0 }));
    EXPECT_EQ(parseVersionLeniently("iOS-18-0"), (SemanticVersion { 18, 0, 0 }));
    // Split at dots and dashes, the input gives " 1 ", "x", "+2" and "3". Spaces are trimmed, a
    // plus sign is accepted, and the piece that isn't a number is dropped without ending the
    // parse, which leaves 1, 2, 3.
    EXPECT_EQ(versionComponents(" 1 .x.+2-3"), (std::vector<std::int64_t> { 1, 2, 3 }));
}

} // namespace
} // namespace vorlix
