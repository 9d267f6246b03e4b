#include "BuildPipeline/Run/ConnectedDevicesManager.h"

#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Base/Process/Process.h"
#include "BuildPipeline/Run/DeviceToolResultFile.h"
#include "Simulator/Models/DeveloperDirectory.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vorlix {

namespace {

using Family = Device::Family;

const JSON* member(const JSON& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A required member of that kind; throws when it is missing or of another kind.
const JSON& required(const JSON& object, const char* key, JSON::value_t type)
{
    const JSON* value = member(object, key);
    if (!value || value->type() != type)
        throw std::invalid_argument(key);
    return *value;
}

// An optional text: absent or null is none, another kind fails the report.
std::optional<std::string> optionalText(const JSON& object, const char* key)
{
    const JSON* value = member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw std::invalid_argument(key);
    return value->get<std::string>();
}

// "XXXXXXXX-XXXXXXXXXXXXXXXX": 25 characters, the dash ninth, hexadecimal digits elsewhere.
bool isDeviceIdentifier(const std::string& text)
{
    if (text.size() != 25)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8) {
            if (text[i] != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

std::string withoutEvery(std::string text, const std::string& part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part))
        text.erase(at, part.size());
    return text;
}

} // namespace

ConnectedDevicesManager& ConnectedDevicesManager::shared()
{
    static ConnectedDevicesManager* const manager = new ConnectedDevicesManager(FollowsCurrentClock {});
    return *manager;
}

ConnectedDevicesManager::ConnectedDevicesManager(Clock& clock) : m_clock(&clock)
{ }

void ConnectedDevicesManager::startObserving()
{
    ++m_activeProjectCount;
    if (m_activeProjectCount == 1 && !m_refreshTask)
        m_refreshTask.emplace([this, alive = std::weak_ptr<int>(m_alive)](std::stop_token stop) { return refresh(this, alive, stop); });
}

void ConnectedDevicesManager::stopObserving()
{
    if (m_activeProjectCount <= 1) {
        m_activeProjectCount = 0;
        m_refreshTask.reset();
        return;
    }
    --m_activeProjectCount;
}

// A fetch under way when the refreshing is stopped is still stored, unless its manager went
// meanwhile (the shared one never goes).
Task<> ConnectedDevicesManager::refresh(ConnectedDevicesManager* manager, std::weak_ptr<int> alive, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        Devices devices = co_await fetchConnectedDevices(stop);
        if (!alive.lock())
            co_return;
        manager->m_connectedDevices.set(std::move(devices));
        try {
            co_await sleep(refreshInterval, stop, manager->clock());
        } catch (...) {
            if (!isCancellation(std::current_exception()))
                throw;
        }
    }
}

Task<std::optional<ConnectedDevice>> ConnectedDevicesManager::waitForPairedDevice(std::string id, std::stop_token stop)
{
    for (int look = 0; look < pairedDeviceLooks; ++look) {
        try {
            co_await sleep(refreshInterval, stop, clock());
        } catch (...) {
            if (!isCancellation(std::current_exception()))
                throw;
        }
        if (stop.stop_requested())
            co_return std::nullopt;
        for (const auto& [family, devices] : m_connectedDevices.value())
            for (const ConnectedDevice& device : devices)
                if (device.id == id && device.isPaired)
                    co_return ConnectedDevice(device);
    }
    co_return std::nullopt;
}

std::optional<ConnectedDevicesManager::Devices> ConnectedDevicesManager::devicesFromReport(const JSON& report)
{
    using Type = JSON::value_t;
    Devices devices;
    try {
        if (!report.is_object())
            return std::nullopt;
        const JSON& result = required(report, "result", Type::object);
        for (const JSON& entry : required(result, "devices", Type::array)) {
            if (!entry.is_object())
                return std::nullopt;
            const std::string identifier = required(entry, "identifier", Type::string).get<std::string>();
            const std::string name = required(required(entry, "deviceProperties", Type::object), "name", Type::string).get<std::string>();
            const JSON& connection = required(entry, "connectionProperties", Type::object);
            const JSON& hardware = required(entry, "hardwareProperties", Type::object);
            const auto tunnelState = optionalText(connection, "tunnelState");
            std::vector<std::string> hostNames;
            if (const JSON* names = member(connection, "localHostnames"); names && !names->is_null()) {
                if (!names->is_array())
                    return std::nullopt;
                for (const JSON& hostName : *names) {
                    if (!hostName.is_string())
                        return std::nullopt;
                    hostNames.push_back(hostName.get<std::string>());
                }
            }
            const auto deviceType = optionalText(hardware, "deviceType");
            const auto marketingName = optionalText(hardware, "marketingName");
            const auto udid = optionalText(hardware, "udid");

            if (tunnelState == "unavailable")
                continue;
            std::string kind = deviceType.value_or(marketingName.value_or(""));
            std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            Family family;
            std::string familyName;
            if (kind.find("iphone") != std::string::npos) {
                family = Family::iphone;
                familyName = "iPhone";
            } else if (kind.find("ipad") != std::string::npos) {
                family = Family::ipad;
                familyName = "iPad";
            } else if (kind.find("watch") != std::string::npos) {
                family = Family::watch;
                familyName = "Apple Watch";
            } else {
                continue;
            }
            std::string deviceUDID = identifier;
            if (udid) {
                deviceUDID = *udid;
            } else {
                for (const std::string& hostName : hostNames) {
                    const std::string shortened = withoutEvery(hostName, ".coredevice.local");
                    if (isDeviceIdentifier(shortened)) {
                        deviceUDID = shortened;
                        break;
                    }
                }
            }
            ConnectedDevice device;
            device.id = identifier;
            device.udid = deviceUDID;
            device.name = name;
            device.modelName = marketingName.value_or(familyName);
            device.family = family;
            device.isPaired = tunnelState == "connected";
            devices[family].push_back(std::move(device));
        }
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    return devices;
}

Task<ConnectedDevicesManager::Devices> ConnectedDevicesManager::fetchConnectedDevices(std::stop_token stop)
{
    std::optional<DeviceToolResultFile> report;
    std::optional<Process::Configuration> configuration;
    try {
        report.emplace("devicectl-");
        Process::Environment environment = co_await DeveloperDirectory::subprocessEnvironment(false, stop);
        configuration = Process::Configuration { .arguments = { "xcrun", "devicectl", "list", "devices", "-j", report->path().string() },
            .environment = std::move(environment),
            .standardOutput = Process::Output::Discard,
            .standardError = Process::Output::Discard };
        const Process::Result ran = co_await Process::run(std::move(*configuration), stop);
        if (!ran.status.isSuccess())
            co_return Devices {};
    } catch (...) {
        co_return Devices {};
    }
    std::ifstream in(report->path(), std::ios::binary);
    const JSON parsed = JSON::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), nullptr, false);
    co_return devicesFromReport(parsed).value_or(Devices {});
}

} // namespace vorlix
