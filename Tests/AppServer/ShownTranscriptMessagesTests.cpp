/*
 * Puts one ShownTranscriptMessages object through many reads, so that what it keeps from a read is
 * tested against the next one. The first two tests walk a table in order: a row writes to the
 * shared transcript, reads again and compares the result as plain text lines. The state carries
 * over from row to row, so moving or removing a row changes what the later ones must expect. The
 * last test reads two subscriptions, and then a second project reference, through the same object,
 * where messages kept from the read before would be the wrong ones.
 */
#include "ProjectClient/Controller/ShownTranscriptMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::shownTranscriptMessagesTests {
namespace {

const AgentProject::ID projectID("p1");

AppServerTranscriptMessage message(const std::string& id, AIMessage::Role role, const std::string& text, bool streaming = false)
{
    // The fourth argument is the opposite of streaming and comes back as endTurn. A finished
    // message therefore reads "(end)" and a streaming one "(streaming)"; both show together only
    // once the turn's end is marked on a message that still streams.
    return AppServerTranscriptMessage(id, role, { AIMessage::ContentBlock::text(text) }, !streaming, streaming);
}

AppServerTranscriptMessage prompt(const std::string& id, const std::string& text)
{
    return message(id, AIMessage::Role::user, text);
}

AppServerTranscriptMessage answer(const std::string& id, const std::string& text, bool streaming = false)
{
    return message(id, AIMessage::Role::assistant, text, streaming);
}

// Each message as "id: text", with " (streaming)" and " (end)" as its flags say.
std::vector<std::string> lines(const ShownTranscriptMessages::Messages& shown)
{
    std::vector<std::string> result;
    for (const auto& m : shown) {
        std::string line = m->id.base + ":";
        for (const auto& block : m->contentBlocks) {
            // Blocks other than text are passed over. Each text block brings its own leading
            // blank, so a message without text gives just "a1:".
            if (const auto* text = std::get_if<MessageContentBlock::Text>(&block.value))
                line += " " + text->text;
        }
        result.push_back(line + (m->isStreaming ? " (streaming)" : "") + (m->endTurn ? " (end)" : ""));
    }
    return result;
}

struct Transcript {
    std::shared_ptr<Subscription<TranscriptSubscription>> subscription
        = std::make_shared<Subscription<TranscriptSubscription>>(TranscriptSubscription { projectID }, SubscriptionID());
    void change(const std::function<void(TranscriptSubscription::State&)>& write) { subscription->updateState(write); }
};

TEST(ShownTranscriptMessages, EveryWrittenMessageIsConvertedAgainAndTheOthersKeepTheirObjects)
{
    ShownTranscriptMessages shownMessages;
    Transcript transcript;
    const ProjectReference reference(projectID);
    // No pending message is passed here, so the positions in the result are those of the
    // transcript and can be used as the indexes in kept.
    const auto show = [&] { return shownMessages.messages(projectID, transcript.subscription, true, std::nullopt, reference); };
    transcript.change([](auto& s) { s.messages.assign({ prompt("u1", "Make it blue"), answer("a1", "Done."), prompt("u2", "Now red"), answer("a2", "On", true) }); });
    auto before = show();
    ASSERT_EQ(lines(before), (std::vector<std::string> { "u1: Make it blue (end)", "a1: Done. (end)", "u2: Now red (end)", "a2: On (streaming)" }));

    struct Case {
        std::string name;
        std::function<void(TranscriptSubscription::State&)> write;
        std::vector<std::string> expected;
        // Positions whose objects stay those of the read before.
        std::vector<std::size_t> kept;
    };
    // The rows build on each other. Marking the end of the turn in the second row leaves a2 with
    // both flags, and the third row, which replaces a1 at position 1, still expects them on a2
    // while positions 0, 2 and 3 keep their objects. An empty kept list claims nothing about
    // objects; there only the texts are compared.
    const Case cases[] = {
        { "the streamed answer grows", [](auto& s) { s.messages.upsert(answer("a2", "On it", true)); },
            { "u1: Make it blue (end)", "a1: Done. (end)", "u2: Now red (end)", "a2: On it (streaming)" }, { 0, 1, 2 } },
        { "the turn ends", [](auto& s) { s.messages.markLastAssistantMessageEndTurn(); },
            { "u1: Make it blue (end)", "a1: Done. (end)", "u2: Now red (end)", "a2: On it (streaming) (end)" }, { 0, 1, 2 } },
        { "an older answer is replaced", [](auto& s) { s.messages.upsert(answer("a1", "Done, and blue.")); },
            { "u1: Make it blue (end)", "a1: Done, and blue. (end)", "u2: Now red (end)", "a2: On it (streaming) (end)" }, { 0, 2, 3 } },
        { "a write elsewhere in the state", [](auto& s) { s.hasMoreHistory = true; },
            { "u1: Make it blue (end)", "a1: Done, and blue. (end)", "u2: Now red (end)", "a2: On it (streaming) (end)" }, { 0, 1, 2, 3 } },
        { "the newest turn is removed", [](auto& s) { s.messages.assign({ prompt("u1", "Make it blue"), answer("a1", "Done, and blue.") }); },
            { "u1: Make it blue (end)", "a1: Done, and blue. (end)" }, {} },
        { "a reload under the same identifiers", [](auto& s) { s.messages.assign({ prompt("u1", "Make it green"), answer("a1", "Green it is.") }); },
            { "u1: Make it green (end)", "a1: Green it is. (end)" }, {} },
    };
    for (const auto& c : cases) {
        transcript.change(c.write);
        const auto after = show();
        EXPECT_EQ(lines(after), c.expected) << c.name;
        for (const auto at : c.kept) {
            // Stops the test before a list that came out too short is indexed past its end.
            ASSERT_LT(at, after.size()) << c.name;
            EXPECT_EQ(after[at], before[at]) << c.name << ": message " << at;
        }
        // Moves the base of comparison on, so that kept speaks of the row directly before and not
        // of the first read.
        before = after;
    }
}

TEST(ShownTranscriptMessages, TheListKeptBetweenReadsFollowsThePendingMessageAndTheTranscript)
{
    // Each read changes the list kept from the read before: the pending message comes, goes and
    // changes, and the transcript changes under it, in its middle or as a whole.
    ShownTranscriptMessages shownMessages;
    Transcript transcript;
    const ProjectReference reference(projectID);
    transcript.change([](auto& s) { s.messages.assign({ prompt("u1", "Make it blue"), answer("a1", "Done.") }); });
    using Pending = ShownTranscriptMessages::Pending;
    struct Step {
        std::string name;
        std::function<void(TranscriptSubscription::State&)> write;
        // The pending message is shown last, under the identifier "pending-user-message". Its flag
        // decides the "(end)": false while the message is being sent, true once the send is taken.
        std::optional<Pending> pending;
        // With false the transcript's messages are left out although its subscription is still
        // passed, and the pending message stands alone.
        bool showsTranscript;
        std::vector<std::string> expected;
    };
    const auto none = [](TranscriptSubscription::State&) {};
    // An upsert under a known identifier replaces the message in its place, as with a1, and one
    // under a new identifier goes to the end, as with u2. The row that adds u2 also drops the
    // pending message, so "Now red" must appear once and not twice.
    const Step steps[] = {
        { "the transcript alone", none, std::nullopt, true, { "u1: Make it blue (end)", "a1: Done. (end)" } },
        { "a message is sent", none, Pending { "Now red", false }, true,
            { "u1: Make it blue (end)", "a1: Done. (end)", "pending-user-message: Now red" } },
        { "the send is taken", none, Pending { "Now red", true }, true,
            { "u1: Make it blue (end)", "a1: Done. (end)", "pending-user-message: Now red (end)" } },
        { "an older answer changes under it", [](auto& s) { s.messages.upsert(answer("a1", "Done, blue.")); }, Pending { "Now red", true },
            true, { "u1: Make it blue (end)", "a1: Done, blue. (end)", "pending-user-message: Now red (end)" } },
        { "the transcript takes the message", [](auto& s) { s.messages.upsert(prompt("u2", "Now red")); }, std::nullopt, true,
            { "u1: Make it blue (end)", "a1: Done, blue. (end)", "u2: Now red (end)" } },
        { "another conversation is shown", none, Pending { "Green?", false }, false, { "pending-user-message: Green?" } },
        { "the transcript is shown again", none, std::nullopt, true,
            { "u1: Make it blue (end)", "a1: Done, blue. (end)", "u2: Now red (end)" } },
        { "the transcript shrinks", [](auto& s) { s.messages.assign({ prompt("u1", "Make it blue") }); }, Pending { "Again", false }, true,
            { "u1: Make it blue (end)", "pending-user-message: Again" } },
    };
    for (const auto& step : steps) {
        // The write comes before the read, so a row that changes both the transcript and the
        // pending message shows both changes in a single read.
        transcript.change(step.write);
        EXPECT_EQ(
            lines(shownMessages.messages(projectID, transcript.subscription, step.showsTranscript, step.pending, reference)), step.expected)
            << step.name;
    }
}

TEST(ShownTranscriptMessages, ACopyOfTheTranscriptThatChangedOnItsOwnShowsItsOwnMessages)
{
    // Two transcripts that were one, each writing the same message differently: what was
    // converted for one is not the other's.
    ShownTranscriptMessages shownMessages;
    const ProjectReference reference(projectID);
    Transcript first, second;
    first.change([](auto& s) { s.messages.assign({ prompt("u1", "Make it blue"), answer("a1", "On", true) }); });
    // Copies the whole state, so both transcripts start out equal. Each then gets one write to the
    // same identifier at the same position, which leaves the text as the difference a reader has
    // to notice.
    second.change([&](auto& s) { s = first.subscription->state(); });
    first.change([](auto& s) { s.messages.upsert(answer("a1", "Blue", true)); });
    second.change([](auto& s) { s.messages.upsert(answer("a1", "Red", true)); });

    EXPECT_EQ(lines(shownMessages.messages(projectID, first.subscription, true, std::nullopt, reference)).back(), "a1: Blue (streaming)");
    // Read straight after the first transcript through the same object: a message kept by its
    // identifier alone would come out as "Blue" here.
    EXPECT_EQ(lines(shownMessages.messages(projectID, second.subscription, true, std::nullopt, reference)).back(), "a1: Red (streaming)");

    // Shown for another project reference, every message says so.
    const ProjectReference other(AgentProject::ID("p2"));
    // Only the reference differs from the read before; the project identifier and the subscription
    // stay the same. The three messages are u1, a1 and the pending one, and the first two were
    // converted for the old reference a moment ago.
    const auto shown = shownMessages.messages(projectID, second.subscription, true, ShownTranscriptMessages::Pending { "And round", true }, other);
    ASSERT_EQ(shown.size(), 3u);
    for (const auto& m : shown)
        EXPECT_EQ(m->projectID, other) << m->id.base;
}

} // namespace
} // namespace vorlix::shownTranscriptMessagesTests
