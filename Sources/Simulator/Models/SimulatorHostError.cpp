/*
 * Builds the simulator stack's errors and renders them for people, logs, JSON and hashing. A cause
 * selects a row of one table, which supplies both the technical message and the category whose
 * sentence is displayed. A lower failure is kept in two forms: the live exception is handed to the
 * Error base, and a plain-value record is captured from it. Comparison, hashing and coding use
 * only the cause and the record, so they work without the live exception. An error decoded from
 * JSON therefore has its record but not the exception that was originally wrapped.
 */
#include "Simulator/Models/SimulatorHostError.h"

#include "Base/Core/Hashing.h"
#include "Platform/ObjectRuntime/RtValue.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vorlix {

namespace {

// What one cause maps to: the log message and the category that picks the displayed sentence.
struct CauseRow {
    std::string_view message;
    UserVisibleError category;
};

using U = UserVisibleError;

// Indexed by the numeric value of Case, so the rows must stay in the order of the enumerators:
// failedToBootSimulator is 22 and reads the row "simulator boot failed." Inserting or moving a
// cause means doing the same here and updating causeCount. A missing row would still compile,
// leaving an empty message and the first category at the end of the table.
constexpr std::array<CauseRow, SimulatorHostError::causeCount> causeRows { {
    { "Operation canceled.", U::operationCanceled },
    { "Failed to create the device set directory.", U::simulatorUnavailable },
    { "simulator context is unavailable.", U::simulatorUnavailable },
    { "simulator device set is unavailable.", U::simulatorUnavailable },
    { "No simulator matches the request.", U::noCompatibleSimulator },
    { "The device isn't embedded by ZevudeZido.", U::noCompatibleSimulator },
    { "The device is borrowed by another window.", U::noCompatibleSimulator },
    { "The device is no longer available.", U::noCompatibleSimulator },
    { "No runtime matches the request.", U::noCompatibleSimulator },
    { "No device types are available for the requested family.", U::noCompatibleSimulator },
    { "No iPhone simulator is available.", U::noCompatibleSimulator },
    { "Unable to list simulators.", U::simulatorUnavailable },
    { "Unable to read the simulator list.", U::simulatorUnavailable },
    { "Unable to boot the simulator with simctl.", U::simulatorFailedToStart },
    { "Failed to install the app with simctl.", U::failedToInstallApp },
    { "Failed to launch the app with simctl.", U::failedToLaunchApp },
    { "Failed to capture a simulator screenshot.", U::simulatorUnavailable },
    { "Display descriptor not found.", U::simulatorDisplayUnavailable },
    { "Device set notifications are unavailable.", U::simulatorDisplayUnavailable },
    { "simulator device identifier is missing.", U::simulatorUnavailable },
    { "Failed to create the simulator device.", U::simulatorUnavailable },
    { "Failed to delete the simulator device.", U::simulatorUnavailable },
    { "simulator boot failed.", U::simulatorFailedToStart },
    { "simulator shutdown failed.", U::simulatorUnavailable },
    { "Unable to create the CoreSimulator context.", U::simulatorUnavailable },
    { "simulator device set not found.", U::simulatorUnavailable },
    { "Required simulator frameworks are incompatible.", U::simulatorUnavailable },
    { "Unable to allocate the HID client.", U::simulatorUnavailable },
    { "Unable to initialize the HID client.", U::simulatorUnavailable },
    { "Failed to connect the host view.", U::simulatorDisplayUnavailable },
    { "Failed to connect the device view.", U::simulatorDisplayUnavailable },
    { "Failed to prepare the simulator.", U::simulatorFailedToStart },
    { "Failed to resolve the simulator device.", U::noCompatibleSimulator },
    { "Failed to launch the app in the simulator.", U::failedToLaunchApp },
    { "simulator device is not booted.", U::simulatorNotRunning },
    { "Unable to list simulator runtimes.", U::simulatorUnavailable },
    { "Unable to delete simulator runtime.", U::simulatorUnavailable },
    { "Runtime format is unsupported.", U::noCompatibleSimulator },
    { "Failed to download runtime.", U::simulatorUnavailable },
    { "Xcode not found.", U::xcodeRequired },
} };

// The error's class as the platform names an error's domain: the module and the type.
std::string domainOf(const std::exception& error)
{
    // Error types are polymorphic, so typeid through the reference names the thrown class and not
    // std::exception.
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, which is why the pointer's deleter is
    // std::free. If demangling fails, the mangled name serves as the domain.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    constexpr std::string_view ours = "vorlix::";
    // Only the leading namespace is rewritten: "vorlix::StdErrError" becomes "Vorlix.StdErrError",
    // and a type from elsewhere keeps its full C++ name.
    if (name.starts_with(ours))
        return "Vorlix." + name.substr(ours.size());
    return name;
}

std::string orNil(const std::optional<std::string>& text)
{
    return text ? *text : "nil";
}

std::string orNil(const std::optional<std::int64_t>& number)
{
    return number ? std::to_string(*number) : "nil";
}

// The quotes set a present text "nil" apart from an absent value. Quotes inside the text are not
// escaped, so the result is for reading and not for parsing back.
std::string quotedOrNil(const std::optional<std::string>& text)
{
    return text ? "\"" + *text + "\"" : "nil";
}

} // namespace

std::string_view errorDescription(UserVisibleError error)
{
    switch (error) {
    case U::operationCanceled: return "The operation was canceled.";
    case U::simulatorUnavailable: return "The simulator isn't available.";
    case U::noCompatibleSimulator: return "No compatible simulator is available.";
    case U::simulatorNotRunning: return "The simulator isn't running.";
    case U::simulatorFailedToStart: return "The simulator couldn't start.";
    case U::simulatorDisplayUnavailable: return "The simulator display isn't available.";
    case U::failedToInstallApp: return "The app couldn't be installed.";
    case U::failedToLaunchApp: return "The app couldn't be launched.";
    case U::xcodeRequired: return "Xcode is required but wasn't found.";
    }
    // Reached only for a value outside the enumerators; the switch has no default, which lets a
    // compiler warn when a new category is not handled.
    return "The simulator isn't available.";
}

std::string_view message(SimulatorHostError::Case cause)
{
    return causeRows[static_cast<std::size_t>(cause)].message;
}

UserVisibleError userVisibleError(SimulatorHostError::Case cause)
{
    return causeRows[static_cast<std::size_t>(cause)].category;
}

std::string StdErrError::description() const
{
    // An empty command counts as none, which avoids a description that starts with a bare colon.
    if (m_command && !m_command->empty())
        return *m_command + ": " + m_stderr;
    return m_stderr;
}

// Flattens a live exception into plain values by testing its dynamic type from the specific to the
// general. With a null `error` the four error fields stay absent, but the details and the line are
// still recorded.
SimulatorHostError::UnderlyingError SimulatorHostError::UnderlyingError::capture(
    const std::exception_ptr& error, std::optional<std::string> internalDetails, std::optional<std::int64_t> line)
{
    UnderlyingError record;
    if (error) {
        const std::exception* exception = exceptionIn(error);
        // The code for errors that carry none of their own; only the host and framework branches
        // replace it.
        std::int64_t code = 1;
        std::string localized;
        std::string domain;
        std::optional<std::string> frameworkDomain;
        // SimulatorHostError is itself an Error, so it must be tested before the general Error
        // branch, or its cause would be lost and the code would stay 1. A null `exception` fails
        // each of these casts and ends in the unknown-error text.
        if (const auto* host = dynamic_cast<const SimulatorHostError*>(exception)) {
            // The code is the cause's position in the enum, so reordering Case changes the codes
            // of newly captured records.
            code = static_cast<std::int64_t>(host->cause());
            localized = host->displayDescription();
        } else if (const auto* framework = dynamic_cast<const RtError*>(exception)) {
            // A framework's error keeps its own domain and code, as the platform's error objects do.
            code = framework->code();
            localized = framework->displayDescription();
            frameworkDomain = framework->domain();
        } else if (const auto* ours = dynamic_cast<const Error*>(exception)) {
            localized = ours->displayDescription();
        } else if (exception) {
            localized = exception->what();
        } else {
            localized = "An unknown error occurred.";
        }
        // A framework's domain wins even when it is empty, because the optional's presence is
        // tested. domainOf needs an actual exception, hence the check before it is dereferenced.
        domain = frameworkDomain ? *frameworkDomain : exception ? domainOf(*exception) : "Vorlix.UnknownError";
        record.localizedDescription = localized;
        record.errorDomain = domain;
        record.errorCode = code;
        // Wrapping failedToBootSimulator gives: Error Domain=Vorlix.SimulatorHostError Code=22
        // "The simulator couldn't start."
        record.reflectedDescription = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localized + "\"";
    }
    record.internalDetails = std::move(internalDetails);
    record.line = line;
    return record;
}

std::string SimulatorHostError::UnderlyingError::detailedDescription() const
{
    // The payload repeats the six fields on one line with the texts quoted, so an absent text and
    // the text "nil" can be told apart there, unlike in the labelled lines.
    const std::string payload = "UnderlyingError(localizedDescription: " + quotedOrNil(localizedDescription)
        + ", reflectedDescription: " + quotedOrNil(reflectedDescription) + ", errorDomain: " + quotedOrNil(errorDomain)
        + ", errorCode: " + orNil(errorCode) + ", internalDetails: " + quotedOrNil(internalDetails)
        + ", line: " + orNil(line) + ")";
    return "Line: " + orNil(line) + "\nLocalized description: " + orNil(localizedDescription) + "\nReflected description: "
        + orNil(reflectedDescription) + "\nDomain: " + orNil(errorDomain) + "\nCode: " + orNil(errorCode)
        + "\nInternal details: " + orNil(internalDetails) + "\nPayload: " + payload;
}

namespace {

// The stop case carries a CancelledError when it wraps nothing else, so that isCancellation()
// knows it however it is wrapped.
std::exception_ptr stopOf(SimulatorHostError::Case cause)
{
    // Other causes get a null pointer, meaning that nothing is wrapped.
    return cause == SimulatorHostError::Case::cancelled ? std::make_exception_ptr(CancelledError()) : nullptr;
}

} // namespace

// Leaves the record absent even for a stop: the CancelledError is visible only as the wrapped
// exception and does not affect equality or the JSON form.
SimulatorHostError::SimulatorHostError(Case cause) : Error(stopOf(cause)), m_cause(cause)
{ }

SimulatorHostError::SimulatorHostError(Case cause, Details details)
    : m_cause(cause)
{
    std::exception_ptr lower;
    // Presence decides here, so an empty but given text still makes a StdErrError. Without the
    // text, `command` is not used at all.
    if (details.stderrText)
        lower = std::make_exception_ptr(StdErrError(std::move(details.command), std::move(*details.stderrText)));
    else
        lower = std::move(details.underlyingError);
    // The capture has to come before `lower` is moved into the base below. With nothing to record,
    // m_record stays absent, so the error equals one made from the cause alone.
    if (lower || details.internalDetails || details.line)
        m_record = UnderlyingError::capture(lower, std::move(details.internalDetails), details.line);
    // A given failure takes precedence over the CancelledError, even when the cause is cancelled.
    setUnderlying(lower ? std::move(lower) : stopOf(cause));
}

// The record is stored as given and no exception is rebuilt from it; only a cancelled cause gets
// something to wrap.
SimulatorHostError::SimulatorHostError(Case cause, std::optional<UnderlyingError> record)
    : Error(stopOf(cause))
    , m_cause(cause)
    , m_record(std::move(record))
{ }

// Appends the details and then the captured description in parentheses. A preparation failure with
// the details "No screen." over failedToBootSimulator reads "Failed to prepare the simulator. No
// screen. (The simulator couldn't start.)"
std::string SimulatorHostError::description() const
{
    std::string text(message(m_cause));
    if (m_record && m_record->internalDetails)
        text += " " + *m_record->internalDetails;
    if (m_record && m_record->localizedDescription)
        text += " (" + *m_record->localizedDescription + ")";
    return text;
}

// Several causes share a sentence: failing to boot and failing to prepare both show "The simulator
// couldn't start." The details and the lower failure appear only in description().
std::string SimulatorHostError::displayDescription() const
{
    return std::string(errorDescription(userVisibleError(m_cause)));
}

JSON JSONCodec<SimulatorHostError>::encode(const SimulatorHostError& error, const Encoding& e)
{
    JSON object = JSON::object();
    object["cause"] = JSONCodec<SimulatorHostError::Case>::encode(error.cause(), e);
    if (error.underlyingError())
        object["underlyingError"] = JSONCodec<SimulatorHostError::UnderlyingError>::encode(*error.underlyingError(), e);
    return object;
}

// Since `details` is always passed on, the resulting error has a record even when `error` is null;
// its four error fields are then absent.
SimulatorHostError simulatorPreparationFailure(std::string details, std::exception_ptr error)
{
    return SimulatorHostError(
        SimulatorHostError::Case::failedToPrepareSimulator, { .underlyingError = std::move(error), .internalDetails = std::move(details) });
}

// Uses the record constructor, so the fields are kept as read and not captured anew, and a decoded
// cancelled error wraps a CancelledError again.
SimulatorHostError JSONCodec<SimulatorHostError>::decode(const Decoding& d)
{
    const auto cause = d.decode<SimulatorHostError::Case>("cause");
    return SimulatorHostError(cause, d.decodeIfPresent<SimulatorHostError::UnderlyingError>("underlyingError"));
}

} // namespace vorlix

// Combines the same six fields that the defaulted equality compares, so equal records hash alike.
// A field added to the record should be added here too, or records differing only in it will
// collide.
std::size_t std::hash<vorlix::SimulatorHostError::UnderlyingError>::operator()(
    const vorlix::SimulatorHostError::UnderlyingError& record) const noexcept
{
    // A present value is mixed with 1 while an absent one gives 0, so that an empty text or the
    // number 0 is not simply treated as absent.
    auto text = [](const std::optional<std::string>& value) {
        return value ? vorlix::hashCombine(1, std::hash<std::string>()(*value)) : 0;
    };
    auto number = [](const std::optional<std::int64_t>& value) {
        return value ? vorlix::hashCombine(1, std::hash<std::int64_t>()(*value)) : 0;
    };
    std::size_t seed = text(record.localizedDescription);
    seed = vorlix::hashCombine(seed, text(record.reflectedDescription));
    seed = vorlix::hashCombine(seed, text(record.errorDomain));
    seed = vorlix::hashCombine(seed, number(record.errorCode));
    seed = vorlix::hashCombine(seed, text(record.internalDetails));
    return vorlix::hashCombine(seed, number(record.line));
}

// Covers the cause, through its raw text, and the record, the two parts that operator== compares.
// The wrapped exception is left out, since two equal errors may wrap different ones.
std::size_t std::hash<vorlix::SimulatorHostError>::operator()(const vorlix::SimulatorHostError& error) const noexcept
{
    std::size_t seed = std::hash<std::string_view>()(vorlix::rawValue(error.cause()));
    seed = vorlix::hashCombine(seed, error.underlyingError() ? 1 : 0);
    if (error.underlyingError())
        seed = vorlix::hashCombine(seed, std::hash<vorlix::SimulatorHostError::UnderlyingError>()(*error.underlyingError()));
    return seed;
}
