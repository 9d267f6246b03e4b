/*
 * Encodes project operations and compares the JSON with the expected request bodies. Each
 * operation is made by a factory function and written as one flat object, its type beside the
 * fields of the request. The tests also encode request structs alone, a full message, and a list
 * of operations. Much of the checking concerns which fields are left out, written as null or kept
 * although empty.
 */
#include "Service/Classic/ProjectOperation.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// Uses a default encoder, so the output depends on the operation alone.
std::string written(const ProjectOperation& operation)
{
    return JSONEncoder().encode(operation);
}

// Sets a project, dates and changes that the create_commit body must not contain, so that leaking
// one of them fails the comparison. startsNewConversation is left at its default, which the
// expected text shows as false.
Commit sampleCommit()
{
    Commit commit;
    commit.id = Commit::ID("C2");
    commit.kind = Commit::Kind::message;
    commit.projectID = ClassicProjectID("P1");
    commit.previousCommitID = Commit::ID("C1");
    commit.messageID = MessageID::verbatim("M1");
    commit.projectSnapshotID = ProjectSnapshot::ID("S1");
    commit.createdAt = Date { 5 };
    commit.updatedAt = Date { 6 };
    commit.changes = { Commit::ChangedProperty::code };
    return commit;
}

} // namespace

TEST(ProjectOperation, WritesEachCaseFlatBesideItsType)
{
    // Absent content fields are left out, so set_content with no values is just its type, while an
    // absent commit is written as null. An empty string still counts as a value: background_color
    // "" stays in the body. Likewise empty capabilities become {} where absent ones vanish.
    // Arguments are positional and don't all follow the key order: the message's snapshot is
    // passed before the request identifier but written last. The absent fifth usage value is
    // omitted as well.
    const std::pair<ProjectOperation, std::string> cases[] = {
        { ProjectOperation::setContent(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
              std::nullopt, std::nullopt, std::nullopt),
            R"({"type":"set_content"})" },
        { ProjectOperation::setContent("print 1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
              std::nullopt, std::nullopt, std::nullopt),
            R"({"type":"set_content","code":"print 1"})" },
        { ProjectOperation::setContent(
              "c", "n", "star", "red", "#fff", "", "2.0", "i", "17.0", ProjectCapabilities { { { "camera", { { "message", "m" } } } } }),
            R"({"type":"set_content","code":"c","name":"n","icon_symbol":"star","accent_color":"red",)"
            R"("foreground_color":"#fff","background_color":"","version":"2.0","instructions":"i",)"
            R"("min_os_version":"17.0","capabilities":{"camera":{"message":"m"}}})" },
        { ProjectOperation::setCurrentCommit(std::nullopt), R"({"type":"set_current_commit","commit_id":null})" },
        { ProjectOperation::setRollbackCommit(std::nullopt), R"({"type":"set_rollback_commit","commit_id":null})" },
        { ProjectOperation::setCurrentCommit(Commit::ID("C7")), R"({"type":"set_current_commit","commit_id":"C7"})" },
        { ProjectOperation::createCommit(sampleCommit()),
            R"({"type":"create_commit","id":"C2","kind":"message","starts_new_conversation":false,)"
            R"("message_client_id":"M1","project_snapshot_id":"S1","previous_commit_id":"C1"})" },
        { ProjectOperation::createOrUpdateSnapshot(ProjectSnapshot::ID("S1"), "", "", std::nullopt, std::nullopt, std::nullopt,
              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
            R"({"type":"create_or_update_snapshot","id":"S1","name":"","code":""})" },
        { ProjectOperation::createOrUpdateSnapshot(ProjectSnapshot::ID("S2"), "n", "c", "star", "blue", "white", "accentColor", "i", "17.0",
              ProjectCapabilities {}, ProjectSnapshot::ID("S1")),
            R"({"type":"create_or_update_snapshot","id":"S2","name":"n","code":"c","icon_symbol":"star",)"
            R"("accent_color":"blue","foreground_color":"white","background_color":"accentColor",)"
            R"("instructions":"i","min_os_version":"17.0","capabilities":{},"previous_snapshot_id":"S1"})" },
        { ProjectOperation::createOrUpdateMessage(MessageID::verbatim("M1"), {}, Message::Role::assistant, std::nullopt, std::nullopt,
              std::nullopt, std::nullopt, std::nullopt),
            R"({"type":"create_or_update_message","client_id":"M1","content_blocks":[],"role":"assistant"})" },
        { ProjectOperation::createOrUpdateMessage(MessageID::verbatim("M2"), {}, Message::Role::user, "code", MessageID::verbatim("M1"),
              ProjectSnapshot::ID("S1"), "req", AIUsage { 1, 2, 3, 4, std::nullopt }),
            R"({"type":"create_or_update_message","client_id":"M2","content_blocks":[],"role":"user","code":"code",)"
            R"("previous_message_client_id":"M1","request_id":"req","usage":{"input_tokens":1,"output_tokens":2,)"
            R"("cache_creation_input_tokens":3,"cache_read_input_tokens":4},"snapshot_id":"S1"})" },
    };
    for (const auto& [operation, expected] : cases) {
        SCOPED_TRACE(expected);
        // Parsing and dumping both sides evens out differences in spacing and escapes. The JSON
        // type keeps members in the order they were read, so a wrong key order still fails.
        EXPECT_EQ(JSON::parse(written(operation)).dump(), JSON::parse(expected).dump());
    }
}

TEST(ProjectOperation, RequestsEncodeAloneWithoutTheType)
{
    // A request encoded by itself has no type key. The commit request keeps its explicit null even
    // when default-made, while the content request writes just the name that was set.
    EXPECT_EQ(JSONEncoder().encode(ProjectOperation::SetCommitRequest {}), R"({"commit_id":null})");
    ProjectOperation::SetContentRequest content;
    content.name = "n";
    EXPECT_EQ(JSONEncoder().encode(content), R"({"name":"n"})");
}

TEST(ProjectOperation, AMessageCarriesOnlyItsServiceFields)
{
    // The project reference, the three state flags and both times are filled in on purpose, since
    // none of them may reach the service. The optional request fields are left unset, so four keys
    // remain.
    Message message;
    message.id = MessageID::verbatim("M3");
    message.projectID = ProjectReference(ClassicProjectID("P1"));
    message.role = Message::Role::assistant;
    message.contentBlocks = { Message::ContentBlock::Text { "hello" } };
    message.isStreaming = true;
    message.hasError = true;
    message.isPartOfInFlightResponseChain = true;
    message.startTime = Date { 1 };
    message.stopTime = Date { 2 };
    const JSON object = JSON::parse(written(ProjectOperation::createOrUpdateMessage(message)));
    // Collected in document order, so the comparison covers the order of the keys as well as their
    // presence.
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "type", "client_id", "content_blocks", "role" }));
    EXPECT_EQ(object["content_blocks"], JSON::parse(R"([{"type":"text","text":"hello"}])"));
}

TEST(ProjectOperation, ASnapshotWithoutAnIdentifierGetsAFreshLowerCaseOne)
{
    // Passes no identifier and returns the one found in the encoded text, so what is checked is
    // what would be sent.
    auto make = [] {
        return JSON::parse(written(ProjectOperation::createOrUpdateSnapshot(std::nullopt, "n", "c", std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)))["id"]
            .get<std::string>();
    };
    const std::string first = make();
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters.
    EXPECT_EQ(first.size(), 36u);
    EXPECT_TRUE(std::none_of(first.begin(), first.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    EXPECT_TRUE(UUID::fromString(first));
    // A second call must yield another identifier, which rules out a constant or cached value.
    EXPECT_NE(make(), first);
}

TEST(ProjectOperation, ListsEncodeInOrder)
{
    // The rollback comes before the current commit and must stay there. This comparison uses the
    // raw text, so spacing and key order must match exactly.
    const std::vector<ProjectOperation> history { ProjectOperation::setRollbackCommit(std::nullopt),
        ProjectOperation::setCurrentCommit(Commit::ID("C1")) };
    EXPECT_EQ(JSONEncoder().encode(history),
        R"([{"type":"set_rollback_commit","commit_id":null},{"type":"set_current_commit","commit_id":"C1"}])");
}
