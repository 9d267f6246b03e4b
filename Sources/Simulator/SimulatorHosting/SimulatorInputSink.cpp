#include "Simulator/SimulatorHosting/SimulatorInputSink.h"

#include "Simulator/Models/MacKeyCodeMapping.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

namespace vorlix {

void SimulatorInputSink::keyDownMacKeyCode(std::uint16_t macKeyCode)
{
    if (const auto usage = MacKeyCodeMapping::hidUsage(macKeyCode))
        keyDown(*usage);
}

void SimulatorInputSink::keyUpMacKeyCode(std::uint16_t macKeyCode)
{
    if (const auto usage = MacKeyCodeMapping::hidUsage(macKeyCode))
        keyUp(*usage);
}

Task<std::shared_ptr<SimulatorInputSink>> EmbeddedDevicePool::makeInputSink(Device device, std::stop_token stop)
{
    // A new client every time: two viewers of one device each hold their own.
    const CoreDevice found = co_await coreDevice(std::move(device), stop);
    std::shared_ptr<HIDClient> client = co_await HIDClient::make(found, stop);
    co_return std::make_shared<SimulatorInputSink>(std::move(client));
}

} // namespace vorlix
