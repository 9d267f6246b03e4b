/*
 * Checks that bytes sent to a port reach the receiver registered for it, and that the receiver's
 * return value comes back to the sender. The message helper builds buffers whose stated size can
 * differ from their real length, which drives the refusals.
 */
#include "Platform/Mach/MachPorts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace vorlix {
namespace {

// The size lands at byte 4 and the port at byte 8, where a Mach message header keeps its size and
// remote port; the other bytes stay zero. The length must be at least 12, or the second copy would
// run past the buffer.
std::vector<std::byte> message(std::uint32_t port, std::uint32_t size, std::size_t length)
{
    std::vector<std::byte> bytes(length);
    std::memcpy(bytes.data() + 4, &size, 4);
    std::memcpy(bytes.data() + 8, &port, 4);
    return bytes;
}

TEST(MachPorts, ASendReachesItsRightUntilTheRightIsDeallocated)
{
    int received = 0;
    const auto port = MachPorts::insertSendRight([&](std::span<const std::byte> bytes) {
        received += static_cast<int>(bytes.size());
        return MachPorts::success;
    });
    const auto other = MachPorts::insertSendRight([](std::span<const std::byte>) { return MachPorts::sendInvalidData; });
    EXPECT_NE(port, 0u);
    EXPECT_NE(port, other);

    EXPECT_EQ(MachPorts::send(message(port, 80, 80)), MachPorts::success);
    EXPECT_EQ(received, 80);
    // The receiver's refusal is the sender's answer.
    EXPECT_EQ(MachPorts::send(message(other, 24, 24)), MachPorts::sendInvalidData);
    // A header that does not give the message's size, or no whole header, is never delivered.
    EXPECT_EQ(MachPorts::send(message(port, 76, 80)), MachPorts::sendInvalidHeader);
    // The stated size is true here, so the refusal comes from 16 bytes being less than the 24-byte
    // header.
    EXPECT_EQ(MachPorts::send(message(port, 16, 16)), MachPorts::sendInvalidHeader);
    EXPECT_EQ(received, 80);

    MachPorts::deallocate(port);
    MachPorts::deallocate(other);
    EXPECT_EQ(MachPorts::send(message(port, 80, 80)), MachPorts::sendInvalidDestination);
    EXPECT_EQ(MachPorts::errorString(MachPorts::sendInvalidDestination), "(ipc/send) invalid destination port");
    EXPECT_EQ(received, 80);
}

} // namespace
} // namespace vorlix
