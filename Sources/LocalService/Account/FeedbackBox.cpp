/*
 * Answers POSTs to the two feedback paths by appending the accepted body to a list loaded at
 * construction, then writing the whole list back.
 */
#include "LocalService/Account/FeedbackBox.h"

#include "LocalService/Routes/ServiceReply.h"

namespace vorlix {

namespace reply = ServiceReply;

namespace {
constexpr const char* feedbackFile = "feedback.json";
}

FeedbackBox::FeedbackBox(const DataFolder& data) : m_data(data)
{
    // No stored value, or one that is not an array, starts an empty list, since answer() appends
    // to it.
    m_entries = m_data.readJSON(feedbackFile).value_or(JSON::array());
    if (!m_entries.is_array())
        m_entries = JSON::array();
}

std::optional<HTTPServerResponse> FeedbackBox::answer(const HTTPServerRequest& request)
{
    const bool form = request.path == "/feedback";
    if (!form && request.path != "/response-feedback")
        return std::nullopt;
    if (request.method != "POST")
        return reply::notFound(request);
    const auto body = reply::objectBody(request);
    if (!body)
        return reply::error(400, "The body is not a JSON object");
    if (!form && (!body->contains("message_id") || !body->contains("sentiment")))
        return reply::error(400, "A rating names its response and its sentiment");
    m_entries.push_back(JSON { { "kind", form ? "feedback" : "response" }, { "received_at", reply::now() }, { "body", *body } });
    // With 200 entries held, a new one makes 201 and the front one goes; a longer loaded list is
    // trimmed here too.
    while (m_entries.size() > kept)
        m_entries.erase(m_entries.begin());
    m_data.writeJSON(feedbackFile, m_entries);
    return reply::empty();
}

} // namespace vorlix
