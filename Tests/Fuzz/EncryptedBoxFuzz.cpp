// Encrypted boxes as a relay carries them. Two real ends agree on keys through the relay this
// target plays; then each step of the input either has one end seal a message, or hands the
// other end a box the relay made up, replayed or altered, or (first step only) a made-up
// handshake. The receiving end must yield exactly some of what was really sealed, in order.
#include "ProjectProtocol/Connection/EncryptedTransport.h"
#include "Base/Core/Crypto.h"
#include "Fuzz/FuzzSupport.h"
#include "Support/AppServer/InMemoryTransport.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

using namespace vorlix;
using vorlix::test::InMemoryTransport;

namespace {

enum Step : std::uint8_t { seal, forge, replay, alter, handshake };

Task<> scenario(std::vector<Data> steps)
{
    const auto alicePair = InMemoryTransport::makePair();
    const auto bobPair = InMemoryTransport::makePair();
    const auto aliceInner = alicePair.first, aliceRelay = alicePair.second;
    const auto bobInner = bobPair.first, bobRelay = bobPair.second;
    auto makingAlice = EncryptedTransport::make(aliceInner);
    auto makingBob = EncryptedTransport::make(bobInner);
    const Data aliceHello = (co_await aliceRelay->messages().next()).value_or(Data {});
    const Data bobHello = (co_await bobRelay->messages().next()).value_or(Data {});
    co_await bobRelay->send(aliceHello);
    Data toAlice = bobHello;
    if (!steps.empty() && !steps.front().empty() && steps.front()[0] % 5 == handshake) {
        toAlice.assign(steps.front().begin() + 1, steps.front().end());
        steps.erase(steps.begin());
    }
    co_await aliceRelay->send(std::move(toAlice));
    auto bob = co_await std::move(makingBob);
    std::shared_ptr<EncryptedTransport> alice;
    try {
        alice = co_await std::move(makingAlice);
    } catch (const EncryptedTransportError&) {
        // A made-up handshake, a key no agreement can be made with among them.
    }
    if (!alice) {
        co_await bob->close();
        co_return;
    }

    std::vector<Data> sealed; // what bob really sent, in order
    std::optional<Data> lastBox;
    for (Data& step : steps) {
        if (step.empty())
            continue;
        const auto kind = static_cast<Step>(step[0] % 5);
        Data payload(step.begin() + 1, step.end());
        std::optional<Data> box;
        if (kind == seal) {
            sealed.push_back(payload);
            co_await bob->send(std::move(payload));
            box = co_await bobRelay->messages().next();
        } else if (kind == forge) {
            box = std::move(payload);
        } else if (kind == alter && lastBox && !lastBox->empty()) {
            box = lastBox;
            const std::size_t at = payload.empty() ? 0 : payload[0] % box->size();
            (*box)[at] ^= payload.size() > 1 ? std::max<std::uint8_t>(payload[1], 1) : 1;
        } else if (lastBox) {
            box = lastBox;
        }
        if (!box)
            continue;
        lastBox = box;
        co_await aliceRelay->send(std::move(*box));
    }
    co_await aliceRelay->close();

    std::size_t next = 0;
    while (auto message = co_await alice->messages().next()) {
        auto found = std::find(sealed.begin() + static_cast<std::ptrdiff_t>(next), sealed.end(), *message);
        if (found == sealed.end())
            std::abort(); // something bob never sealed, or sealed earlier, came out
        next = static_cast<std::size_t>(found - sealed.begin()) + 1;
    }
    co_await alice->close();
    co_await bob->close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::run([&] { return scenario(fuzz::lengthPrefixedMessages(data, size)); });
    return 0;
}
