#include "Transcript/Model/HistoryEntry.h"

#include "Client/Session/Session.h"

#include <algorithm>

namespace vorlix {

std::vector<Message> HistoryEntry::Messages::allMessages() const
{
    std::vector<Message> all;
    all.reserve(1 + subsequentMessages.size());
    all.push_back(baseMessage);
    all.insert(all.end(), subsequentMessages.begin(), subsequentMessages.end());
    return all;
}

HistoryEntry::ID HistoryEntry::id() const
{
    if (const auto* edit = userEdit())
        return { ID::UserEditCase { edit->commit.id } };
    return { ID::MessagesCase { std::get<Messages>(content).baseMessage.id } };
}

bool startsTurn(const Message& message)
{
    if (message.role != Message::Role::user)
        return false;
    return std::any_of(message.contentBlocks.begin(), message.contentBlocks.end(), [](const Message::ContentBlock& block) {
        return std::holds_alternative<Message::ContentBlock::Text>(block.value) || std::holds_alternative<Message::ContentBlock::Image>(block.value);
    });
}

HistoryEntries makeAgentHistoryEntries(const std::vector<Message>& messages, int limit)
{
    if (limit <= 0)
        return { {}, !messages.empty() };
    HistoryEntries result;
    std::vector<const Message*> group; // newest first
    auto close = [&] {
        if (group.empty())
            return;
        HistoryEntry::Messages content { *group.back(), std::nullopt, {} };
        content.subsequentMessages.reserve(group.size() - 1);
        for (auto it = group.rbegin() + 1; it != group.rend(); ++it)
            content.subsequentMessages.push_back(**it);
        result.entries.push_back({ false, {}, std::move(content) });
        group.clear();
    };
    for (std::size_t i = messages.size(); i-- > 0;) {
        group.push_back(&messages[i]);
        if (!startsTurn(messages[i]))
            continue;
        close();
        if (result.entries.size() >= static_cast<std::size_t>(limit)) {
            std::reverse(result.entries.begin(), result.entries.end());
            result.hasMore = i >= 1;
            return result;
        }
    }
    close();
    std::reverse(result.entries.begin(), result.entries.end());
    return result;
}

namespace {

struct ClassicWalk {
    std::vector<HistoryEntry>& entries;
    std::size_t limit;
    const std::function<std::optional<Message>(const MessageID&)>& messageForID;

    // Whether the walk stopped at the limit with older commits left.
    bool walk(const std::vector<Commit>& chain, bool isObsolete)
    {
        std::vector<std::pair<const Commit*, Message>> group; // newest first
        auto close = [&] {
            if (group.empty())
                return;
            std::reverse(group.begin(), group.end());
            HistoryEntry entry { isObsolete, {}, HistoryEntry::Messages { std::move(group.front().second), *group.front().first, {} } };
            auto& content = std::get<HistoryEntry::Messages>(entry.content);
            entry.commits.reserve(group.size());
            for (std::size_t k = 0; k < group.size(); ++k) {
                entry.commits.push_back(*group[k].first);
                if (k > 0)
                    content.subsequentMessages.push_back(std::move(group[k].second));
            }
            entries.push_back(std::move(entry));
            group.clear();
        };
        for (std::size_t i = chain.size(); i-- > 0;) {
            const Commit& commit = chain[i];
            if (commit.kind == Commit::Kind::userEdit) {
                close();
                if (entries.size() >= limit)
                    return true;
                entries.push_back({ isObsolete, { commit }, HistoryEntry::UserEdit { commit } });
                if (entries.size() >= limit)
                    return i >= 1;
                continue;
            }
            if (!commit.messageID)
                continue;
            auto message = messageForID(*commit.messageID);
            if (!message)
                continue;
            const bool opensTurn = startsTurn(*message);
            group.emplace_back(&commit, std::move(*message));
            if (opensTurn) {
                close();
                if (entries.size() >= limit)
                    return i >= 1;
            }
        }
        close();
        return false;
    }
};

} // namespace

HistoryEntries makeClassicHistoryEntries(const std::vector<Commit>& commits, const std::vector<Commit>& obsoleteCommits, int limit,
    const std::function<std::optional<Message>(const MessageID&)>& messageForID)
{
    HistoryEntries result;
    const std::size_t wanted = limit < 1 ? 0 : static_cast<std::size_t>(limit);
    result.entries.reserve(std::min(commits.size() + obsoleteCommits.size(), wanted));
    ClassicWalk walk { result.entries, wanted, messageForID };
    if (walk.walk(obsoleteCommits, true))
        result.hasMore = true;
    else if (result.entries.size() < wanted)
        result.hasMore = walk.walk(commits, false);
    else
        result.hasMore = !commits.empty();
    std::reverse(result.entries.begin(), result.entries.end());
    return result;
}

HistoryEntries makeClassicHistoryEntries(const VorlixClient::Session& session, const ClassicProjectID& projectID, int limit)
{
    const auto history = session.commitHistory(projectID);
    const auto messages = session.messages();
    return makeClassicHistoryEntries(history.current, history.undone, limit, [&](const MessageID& id) -> std::optional<Message> {
        const auto found = messages.find(id);
        if (found == messages.end())
            return std::nullopt;
        return found->second;
    });
}

} // namespace vorlix

std::size_t std::hash<vorlix::HistoryEntry::ID>::operator()(const vorlix::HistoryEntry::ID& id) const noexcept
{
    const std::string& text = std::visit([](const auto& payload) -> const std::string& { return payload.id.base; }, id.value);
    return std::hash<std::string>()(text) ^ (id.value.index() * 0x9e3779b97f4a7c15ULL);
}
