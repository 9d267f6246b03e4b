#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONCodec.h"

#include <optional>
#include <utility>
#include <vector>

namespace vorlix {

// One message as each encoder writes it, for a fan-out to many subscribers: every subscriber
// gets the bytes of its own connection's encoder, and each encoder writes the message once,
// however many subscribers share it (connections share one encoder unless theirs differs).
// Lives for one fan-out of one message.
class EncodedPayloads {
public:
    // The bytes, or nothing when the encoder cannot write the message (asked once).
    template<class Message>
    const Data* payload(const JSONEncoder& encoder, const Message& message)
    {
        for (auto& [known, bytes] : m_payloads) {
            if (known == &encoder)
                return bytes ? &*bytes : nullptr;
        }
        std::optional<Data> bytes;
        try {
            bytes = dataFromString(encoder.encode(message));
        } catch (const std::exception&) {
            // That encoder's subscribers are skipped; the others still get the message.
        }
        m_payloads.emplace_back(&encoder, std::move(bytes));
        return m_payloads.back().second ? &*m_payloads.back().second : nullptr;
    }

private:
    // Few encoders per fan-out (usually one): a list beats a map.
    std::vector<std::pair<const JSONEncoder*, std::optional<Data>>> m_payloads;
};

} // namespace vorlix
