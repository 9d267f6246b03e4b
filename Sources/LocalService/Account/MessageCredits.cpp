#include "LocalService/Account/MessageCredits.h"

#include "LocalService/Routes/ServiceReply.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace vorlix {

namespace reply = ServiceReply;

namespace {

constexpr const char* creditsFile = "credits.json";

std::string midnight(const QDate& day)
{
    return QDateTime(day, QTime(0, 0), Qt::UTC).toString(Qt::ISODate).toStdString();
}

JSON allowance(std::int64_t total, std::int64_t used, const std::string& resetsAt)
{
    return JSON { { "total_amount", total }, { "used_amount", std::min(used, total) }, { "resets_at", resetsAt } };
}

std::optional<std::string> chargedMessage(const std::optional<JSON>& body, const char* key)
{
    if (!body || !body->contains(key) || !(*body)[key].is_string())
        return std::nullopt;
    return (*body)[key].get<std::string>();
}

} // namespace

MessageCredits::MessageCredits(const DataFolder& data) : m_data(data)
{
    m_state = m_data.readJSON(creditsFile).value_or(JSON::object());
    if (!m_state.is_object())
        m_state = JSON::object();
    if (!m_state.contains("charges") || !m_state["charges"].is_object())
        m_state["charges"] = JSON::object();
}

void MessageCredits::save() const
{
    m_data.writeJSON(creditsFile, m_state);
}

void MessageCredits::startOverWhereDue()
{
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const std::string day = today.toString(Qt::ISODate).toStdString();
    const std::string month = day.substr(0, 7);
    if (m_state.value("day", "") != day) {
        m_state["day"] = day;
        m_state["daily_used"] = 0;
    }
    if (m_state.value("month", "") != month) {
        m_state["month"] = month;
        m_state["monthly_used"] = 0;
    }
}

JSON MessageCredits::usage()
{
    startOverWhereDue();
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const QDate firstOfNextMonth = QDate(today.year(), today.month(), 1).addMonths(1);
    return JSON { { "usage_type", "free" },
        { "free_daily_credits", allowance(dailyMills, m_state.value("daily_used", std::int64_t(0)), midnight(today.addDays(1))) },
        { "free_monthly_credits", allowance(monthlyMills, m_state.value("monthly_used", std::int64_t(0)), midnight(firstOfNextMonth)) } };
}

std::optional<HTTPServerResponse> MessageCredits::answer(const HTTPServerRequest& request)
{
    const std::string& path = request.path;
    if (!path.starts_with("/messages/"))
        return std::nullopt;
    if (path == "/messages/usage" && request.method == "GET")
        return reply::json(usage());
    if (request.method != "POST")
        return reply::notFound(request);
    const auto body = reply::objectBody(request);
    if (!body)
        return reply::error(400, "The body is not a JSON object");
    startOverWhereDue();
    const std::int64_t left = std::min(
        dailyMills - m_state.value("daily_used", std::int64_t(0)), monthlyMills - m_state.value("monthly_used", std::int64_t(0)));
    if (path == "/messages/can-send") {
        const auto amount = body->value("amount", std::int64_t(0));
        return reply::json(JSON { { "can_send", amount >= 0 && amount <= left } });
    }
    if (path == "/messages/attempt-send") {
        const auto amount = body->value("amount", std::int64_t(0));
        const auto id = chargedMessage(body, "message_client_id");
        if (!id || amount < 0)
            return reply::error(400, "A charge needs a message and an amount");
        if (amount > left)
            return reply::error(402, "Out of message credits until the allowance starts over");
        if (!m_state["charges"].contains(*id)) {
            m_state["daily_used"] = m_state.value("daily_used", std::int64_t(0)) + amount;
            m_state["monthly_used"] = m_state.value("monthly_used", std::int64_t(0)) + amount;
            m_state["charges"][*id] = JSON { { "amount", amount }, { "refunded", false } };
            save();
        }
        return reply::json(JSON { { "usage", usage() } });
    }
    if (path == "/messages/track-agent-send") {
        m_state["agent_sends"] = m_state.value("agent_sends", std::int64_t(0)) + 1;
        save();
        return reply::json(JSON { { "tracked", true } });
    }
    const auto id = chargedMessage(body, "message_id");
    if (!id)
        return reply::error(400, "Which message?");
    const JSON* charge = m_state["charges"].contains(*id) ? &m_state["charges"][*id] : nullptr;
    if (path == "/messages/can-refund") {
        if (!charge)
            return reply::json(JSON { { "can_refund", false }, { "reason", "The message was not charged" } });
        if (charge->value("refunded", false))
            return reply::json(JSON { { "can_refund", false }, { "reason", "The message was refunded already" } });
        return reply::json(JSON { { "can_refund", true } });
    }
    if (path == "/messages/attempt-refund") {
        if (!charge || charge->value("refunded", false))
            return reply::json(JSON { { "refunded", false }, { "usage", usage() } });
        const auto amount = charge->value("amount", std::int64_t(0));
        m_state["charges"][*id]["refunded"] = true;
        m_state["daily_used"] = std::max<std::int64_t>(0, m_state.value("daily_used", std::int64_t(0)) - amount);
        m_state["monthly_used"] = std::max<std::int64_t>(0, m_state.value("monthly_used", std::int64_t(0)) - amount);
        save();
        return reply::json(JSON { { "refunded", true }, { "usage", usage() } });
    }
    return reply::notFound(request);
}

} // namespace vorlix
