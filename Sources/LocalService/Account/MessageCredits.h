#pragma once

#include "Base/JSON/JSONCodec.h"
#include "LocalService/Storage/DataFolder.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <optional>

namespace vorlix {

// The account's message credits as the service meters them (credits.json): a free daily and a
// free monthly allowance, counted in mills, each starting over when its day or month does.
// A message charged may be refunded once; what coding agents send is counted, not charged.
class MessageCredits {
public:
    static constexpr std::int64_t dailyMills = 1500;
    static constexpr std::int64_t monthlyMills = 15000;

    explicit MessageCredits(const DataFolder& data);

    // "messages/…"; none for other paths.
    std::optional<HTTPServerResponse> answer(const HTTPServerRequest& request);

private:
    JSON usage();
    void startOverWhereDue();
    void save() const;

    const DataFolder& m_data;
    // {"day", "daily_used", "month", "monthly_used", "charges": {message id: {"amount", "refunded"}}, "agent_sends"}
    JSON m_state;
};

} // namespace vorlix
