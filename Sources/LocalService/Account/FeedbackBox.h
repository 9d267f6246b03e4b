#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Storage/DataFolder.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <optional>

namespace vorlix {

// What the user sends about the app (the feedback form) and about one response (a rating), kept
// as sent in feedback.json, newest last; the oldest go once there are more than `kept`.
class FeedbackBox {
public:
    static constexpr std::size_t kept = 200;

    explicit FeedbackBox(const DataFolder& data);

    // "feedback" and "response-feedback"; none for other paths.
    std::optional<HTTPServerResponse> answer(const HTTPServerRequest& request);

    const JSON& entries() const { return m_entries; }

private:
    const DataFolder& m_data;
    JSON m_entries;
};

} // namespace vorlix
