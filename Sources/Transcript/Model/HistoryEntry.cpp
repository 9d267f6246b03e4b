/*
 * Cuts a project's messages or commits into history entries. Both kinds of project are walked from
 * the newest end, so that the walk can stop at the limit, and the result is reversed at the end to
 * read oldest first. Agent projects go through index spans over their messages; classic ones go
 * through `ClassicWalk`, which runs over the obsolete chain and then the live one while filling
 * one shared list.
 */
#include "Transcript/Model/HistoryEntry.h"

#include "Service/Session/Session.h"

#include <algorithm>

namespace vorlix {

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

AgentTurnSpans makeAgentTurnSpans(std::size_t count, const std::function<bool(std::size_t)>& opensTurn, int limit)
{
    AgentTurnSpans result;
    // No turn is wanted, so the spans stay empty, but older messages are still reported if there
    // are any.
    if (limit <= 0) {
        result.hasMore = count > 0;
        return result;
    }
    // From the newest end: each prompt closes the turn it opens.
    std::size_t end = count;
    // With 7 messages, prompts at 2 and 5 and a limit of 2, this finds {5, 7}, then {2, 5}, and
    // stops with more left. With a limit of 3 it runs on to the start, and {0, 2} is added below
    // as the run without a prompt.
    for (std::size_t i = count; i-- > 0;) {
        if (!opensTurn(i))
            continue;
        result.spans.push_back({ i, end });
        end = i;
        if (result.spans.size() >= static_cast<std::size_t>(limit)) {
            result.hasMore = i >= 1;
            std::reverse(result.spans.begin(), result.spans.end());
            return result;
        }
    }
    // What comes before the first prompt is a run of its own.
    if (end > 0)
        result.spans.push_back({ 0, end });
    std::reverse(result.spans.begin(), result.spans.end());
    return result;
}

HistoryEntries makeAgentHistoryEntries(const std::vector<Message>& messages, int limit)
{
    const auto turns = makeAgentTurnSpans(messages.size(), [&](std::size_t i) { return startsTurn(messages[i]); }, limit);
    HistoryEntries result { {}, turns.hasMore };
    result.entries.reserve(turns.spans.size());
    for (const auto& span : turns.spans) {
        const auto first = messages.begin() + static_cast<std::ptrdiff_t>(span.begin);
        // A span holds at least one message, so `first + 1` is at most the span's end.
        HistoryEntry::Messages content { *first, std::nullopt, { first + 1, messages.begin() + static_cast<std::ptrdiff_t>(span.end) } };
        result.entries.push_back({ false, {}, std::move(content) });
    }
    return result;
}

namespace {

struct ClassicWalk {
    std::vector<HistoryEntry>& entries;
    // Counts the entries of both chains together, since `entries` is shared between the two walks.
    std::size_t limit;
    const std::function<std::optional<Message>(const MessageID&)>& messageForID;

    // Whether the walk stopped at the limit with older commits left.
    bool walk(const std::vector<Commit>& chain, bool isObsolete)
    {
        // The commits are pointers into `chain`, which has to stay unchanged during the walk.
        std::vector<std::pair<const Commit*, Message>> group; // newest first
        auto close = [&] {
            if (group.empty())
                return;
            std::reverse(group.begin(), group.end());
            // The oldest message becomes the base and is moved out here, which is why the loop
            // below skips the message at 0 but still records its commit.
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
                // An edit ends the run of newer messages collected so far. If that run fills the
                // limit, the edit itself is still left, hence the plain true.
                close();
                if (entries.size() >= limit)
                    return true;
                entries.push_back({ isObsolete, { commit }, HistoryEntry::UserEdit { commit } });
                if (entries.size() >= limit)
                    return i >= 1;
                continue;
            }
            // A skipped commit does not close the group, so the messages on both sides of it stay
            // in one entry.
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
        // What remains has no prompt before it in this chain and forms the oldest entry.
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
    // Capped by the number of commits, so a huge limit reserves no more than could be filled.
    result.entries.reserve(std::min(commits.size() + obsoleteCommits.size(), wanted));
    ClassicWalk walk { result.entries, wanted, messageForID };
    // The obsolete chain is newer, so it is served first. If it fills the limit exactly with none
    // of its commits left, older history exists just when the live chain has a commit.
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
    // Both cases carry an identifier with a string base. Mixing in the index lets a message and an
    // edit with the same text hash differently; for a message the index is 0 and the text's hash
    // stays as it is.
    const std::string& text = std::visit([](const auto& payload) -> const std::string& { return payload.id.base; }, id.value);
    return std::hash<std::string>()(text) ^ (id.value.index() * 0x9e3779b97f4a7c15ULL);
}
