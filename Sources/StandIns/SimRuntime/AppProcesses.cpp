#include "StandIns/SimRuntime/AppProcesses.h"

#include "Base/Files/PathSafety.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Process/ProcessError.h"
#include "Base/Process/UnsupervisedChild.h"
#include "Base/Text/Text.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/App/StandInApp.h"
#include "StandIns/DeviceSetStore/InstalledApps.h"
#include "StandIns/SimRuntime/RuntimeControl.h"

#include <array>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorlix::standin {

namespace rc = runtimecontrol;

namespace {

bool refuse(int socket, const std::string& domain, std::int64_t code, const std::string& description)
{
    return rc::send(socket, { { "type", "error" }, { "domain", domain }, { "code", code }, { "description", description } });
}

// The variables of this process, then the boot's, then the launch's own.
Process::Environment appEnvironment(const JSON& boot, const JSON& launch)
{
    auto values = Process::Environment::current();
    for (const JSON* variables : { &boot, &launch })
        if (variables->is_object())
            for (const auto& [name, value] : variables->items())
                if (value.is_string() && !name.empty() && name.find('=') == std::string::npos)
                    values.set(name, value.get<std::string>());
    return values;
}

// The name a person sees for the app, as the home screen labels it: its display name, else its
// bundle's name, else the bundle's file name. The build names the bundle after its target,
// which a project keeps when it is renamed.
std::string shownName(const std::filesystem::path& bundle)
{
    if (const auto info = readPropertyListFile(bundle / "Info.plist"); info && info->is_object()) {
        for (const char* key : { "CFBundleDisplayName", "CFBundleName" }) {
            if (const auto it = info->find(key); it != info->end() && it->is_string() && !trimmed(it->get<std::string>()).empty())
                return it->get<std::string>();
        }
    }
    return bundle.stem().string();
}

// What an installed app's screen shows: its name and the texts its build found. An app whose
// content cannot be read shows its name alone.
RuntimeDisplay::AppScreen appScreen(const std::filesystem::path& bundle)
{
    RuntimeDisplay::AppScreen screen { shownName(bundle), {} };
    try {
        if (const auto bytes = readBoundedFile(bundle / "Resources" / "StandInApp.json", 16 * 1024 * 1024))
            screen.texts = JSONDecoder().decode<StandInAppContent>(*bytes).screenTexts;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "vorlix-simruntime: the content of %s cannot be read: %s\n", bundle.c_str(), failure.what());
    }
    return screen;
}

} // namespace

std::optional<RuntimeDisplay::AppScreen> AppProcesses::foregroundScreen() const
{
    if (!m_foreground)
        return std::nullopt;
    const auto app = m_running.find(*m_foreground);
    return app == m_running.end() ? std::nullopt : std::optional(app->second.screen);
}

bool AppProcesses::handle(int socket, const JSON& message)
{
    return message.value("type", "") == "launch" ? launch(socket, message) : terminate(socket, message);
}

bool AppProcesses::launch(int socket, const JSON& message)
{
    const std::string identifier = message.value("bundleIdentifier", "");
    const auto app = installedApp(m_store, m_udid, identifier);
    if (!app)
        return refuse(socket, "FBSOpenApplicationServiceErrorDomain", 4,
            "The request to open \"" + identifier + "\" failed.\nThe application \"" + identifier + "\" is not installed.");
    std::vector<std::string> arguments { app->executable.string() };
    if (const auto it = message.find("arguments"); it != message.end() && it->is_array())
        for (const JSON& argument : *it)
            if (argument.is_string())
                arguments.push_back(argument.get<std::string>());
    const auto record = m_store.device(m_udid);
    const JSON boot = record ? record->bootOptions.value("env", JSON::object()) : JSON::object();
    JSON launchVariables = message.value("environment", JSON::object());
    if (!launchVariables.is_object())
        launchVariables = JSON::object();
    // The input side channel: a pipe whose read end the app finds at a fixed descriptor, and the
    // report file its events go to. An identifier that is not one file name gets no report.
    int inputPipe[2] = { -1, -1 };
    if (::pipe2(inputPipe, O_CLOEXEC) != 0)
        return refuse(socket, "NSPOSIXErrorDomain", errno, std::string("Cannot start the app: ") + std::strerror(errno));
    UniqueFd inputRead(inputPipe[0]);
    UniqueFd inputWrite(inputPipe[1]);
    ::fcntl(inputWrite.get(), F_SETFL, O_NONBLOCK);
    launchVariables[std::string(inputDescriptorVariable)] = std::to_string(inputDescriptor);
    if (PathSafety::isSingleComponent(identifier)) {
        const auto report = inputReportPath(m_store, m_udid, identifier);
        try {
            PrivateDirectory::create(report.parent_path());
        } catch (const std::exception& failure) {
            return refuse(socket, "NSPOSIXErrorDomain", EACCES, std::string("Cannot start the app: ") + failure.what());
        }
        launchVariables[std::string(inputReportVariable)] = report.string();
    }
    const bool console = message.value("console", false);

    // The console: a pty whose master goes to the asker, or nothing at all.
    UniqueFd master;
    UniqueFd terminal;
    if (console) {
        master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        std::array<char, 128> name {};
        if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0
            || ::ptsname_r(master.get(), name.data(), name.size()) != 0)
            return refuse(socket, "NSPOSIXErrorDomain", errno, std::string("Cannot open a console: ") + std::strerror(errno));
        terminal.reset(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    } else {
        terminal.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    }
    if (!terminal)
        return refuse(socket, "NSPOSIXErrorDomain", errno, std::string("Cannot start the app: ") + std::strerror(errno));
    UnsupervisedChild child { .arguments = arguments, .environment = appEnvironment(boot, launchVariables) };
    child.standardInput = child.standardOutput = child.standardError = terminal.get();
    child.descriptors = { { inputRead.get(), inputDescriptor } };
    child.session = console ? UnsupervisedChild::Session::NewWithTerminal : UnsupervisedChild::Session::New;
    // An app never outlives its device, however the device's process ends.
    child.parentDeathSignal = SIGKILL;
    pid_t pid = -1;
    try {
        pid = child.spawn();
    } catch (const ProcessError& failure) {
        const int error = failure.osErrorNumber().value_or(EINVAL);
        if (failure.launchSubject() != UnsupervisedChild::noChildSubject)
            return refuse(socket, "NSPOSIXErrorDomain", error, "Cannot execute " + app->executable.string() + ": " + std::strerror(error));
        return refuse(socket, "NSPOSIXErrorDomain", error, std::string("Cannot start the app: ") + std::strerror(error));
    }
    terminal.reset();
    inputRead.reset();
    m_running[pid] = Running { identifier, std::move(inputWrite), appScreen(app->bundle) };
    m_foreground = pid;
    const JSON launched { { "type", "launched" }, { "pid", pid } };
    return console ? rc::sendWithDescriptor(socket, launched, master.get()) : rc::send(socket, launched);
}

bool AppProcesses::terminate(int socket, const JSON& message)
{
    const std::string identifier = message.value("bundleIdentifier", "");
    bool found = false;
    for (const auto& [pid, running] : m_running)
        if (running.bundleIdentifier == identifier) {
            ::kill(pid, SIGTERM);
            found = true;
        }
    if (!found)
        return refuse(socket, "com.apple.CoreSimulator.SimError", 3, "The app \"" + identifier + "\" is not running.");
    return rc::send(socket, { { "type", "ok" } });
}

void AppProcesses::reap()
{
    for (auto it = m_running.begin(); it != m_running.end();) {
        const pid_t ended = ::waitpid(it->first, nullptr, WNOHANG);
        if (ended == it->first || (ended < 0 && errno == ECHILD)) {
            if (m_foreground == it->first)
                m_foreground.reset();
            it = m_running.erase(it);
        } else {
            it = std::next(it);
        }
    }
}

void AppProcesses::forwardInput(const std::string& event)
{
    if (!m_foreground)
        return;
    const auto app = m_running.find(*m_foreground);
    if (app == m_running.end())
        return;
    const std::string line = event + "\n";
    // Never waits: the device goes on whatever its app does.
    ssize_t written;
    while ((written = ::write(app->second.input.get(), line.data(), line.size())) < 0 && errno == EINTR) { }
    if (written != static_cast<ssize_t>(line.size()))
        std::fprintf(stderr, "vorlix-simruntime: %s did not take an input event\n", app->second.bundleIdentifier.c_str());
}

std::filesystem::path AppProcesses::inputReportPath(const DeviceSetStore& store, const UUID& udid, const std::string& bundleIdentifier)
{
    return store.deviceFolder(udid) / "data" / "tmp" / "StandInInput" / (bundleIdentifier + ".log");
}

void AppProcesses::endAll()
{
    for (const auto& [pid, identifier] : m_running) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }
    m_running.clear();
    m_foreground.reset();
}

} // namespace vorlix::standin
