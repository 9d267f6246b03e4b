// The pieces of the Extensions pane that need no service, offscreen: the icon tile, the registry
// search, the API-key and custom-server sheets, and how failures are worded.
#include "App/Settings/Extensions/APIKeySheet.h"
#include "App/Settings/Extensions/AddCustomServerSheet.h"
#include "App/Settings/Extensions/ExtensionErrorText.h"
#include "App/Settings/Extensions/MCPIconView.h"
#include "App/Settings/Extensions/RegistryEntrySearch.h"
#include "Service/MCP/FeaturedServers.h"
#include "Service/MCP/MCPOAuthClient.h"
#include "Service/Transport/VorlixClientError.h"
#include "Support/PngBytes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

MCPRegistryEntry entry(std::string registryName, std::optional<std::string> title, std::string description = "")
{
    MCPRegistryEntry made;
    made.registryName = std::move(registryName);
    made.title = std::move(title);
    made.description = std::move(description);
    made.url = QUrl("https://example.com/mcp");
    return made;
}

std::vector<std::string> namesOf(const std::vector<MCPRegistryEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.registryName);
    return names;
}

TEST(MCPIconView, MonogramIsTheFirstCharacterUpperCased)
{
    const std::pair<std::string, QString> cases[] = {
        { "", "?" },
        { "linear", "L" },
        { "Notion", "N" },
        { "9lives", "9" },
        { "#general", "#" },
        { "\u00e9clair", "\u00c9" },
        // One character on screen, several code points.
        { "e\u0301t\u00e9", "E\u0301" },
        { "\U0001F44D\U0001F3FDok", "\U0001F44D\U0001F3FD" },
    };
    for (const auto& [name, letter] : cases)
        EXPECT_EQ(MCPIconView::letterFor(name), letter) << name;
    // A registry entry's own name, derived from its registry name, may be empty.
    EXPECT_EQ(MCPIconView::key(MCPIconView::Source(entry("/mcp", std::nullopt))), "/mcp");
    EXPECT_EQ(MCPIconView::displayName(MCPIconView::Source(entry("/mcp", std::nullopt))), "");
}

// A PNG that claims a size of its own choosing: only the header is there.
Data pngDeclaring(int width, int height)
{
    Data bytes = test::pngBytes(Qt::red, 4);
    // IHDR's width and height follow the 8-byte signature, the length and the type.
    auto put = [&](std::size_t at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = std::uint8_t(value >> (24 - 8 * i));
    };
    put(16, quint32(width));
    put(20, quint32(height));
    // The chunk's CRC covers its type and data.
    quint32 crc = 0xffffffffu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    return bytes;
}

TEST(MCPIconView, OnlyBytesOfAnImageOfBoundedSizeDecode)
{
    EXPECT_TRUE(MCPIconView::decodedImage(test::pngBytes(Qt::blue, 16)));
    const std::string text = "<html>not an icon</html>";
    EXPECT_FALSE(MCPIconView::decodedImage(Data(text.begin(), text.end())));
    EXPECT_FALSE(MCPIconView::decodedImage(Data {}));
    EXPECT_FALSE(MCPIconView::decodedImage(pngDeclaring(40000, 40000))) << "would allocate gigabytes";
}

TEST(MCPIconView, AnImageFitsTheSquareKeepingItsShape)
{
    const QRectF square(0, 0, 32, 32);
    const std::pair<QSizeF, QRectF> cases[] = {
        { { 64, 16 }, { 0, 12, 32, 8 } },
        { { 10, 40 }, { 12, 0, 8, 32 } },
        { { 8, 8 }, { 0, 0, 32, 32 } },
        { { 0, 0 }, { 0, 0, 32, 32 } },
    };
    for (const auto& [image, fitted] : cases)
        EXPECT_EQ(MCPIconView::fittedRect(image, square), fitted) << image.width() << "x" << image.height();
}

TEST(RegistryEntrySearch, BlankAndShortQueriesSearchTheFeaturedServersOnly)
{
    RegistryEntrySearch search;
    auto registryIcon = entry("app.linear/linear", "Linear from the registry", "other text");
    registryIcon.iconURL = QUrl("https://linear.app/icon.png");
    search.setRegistryEntries({ entry("io.example/lint", "Lint Helper"), registryIcon, entry("io.example/notes", "Notes", "Keeps notes") });
    const auto featured = FeaturedServers::registryNames();

    for (const char* blank : { "", "   ", " \n\t " })
        EXPECT_EQ(namesOf(search.filteredEntries(blank)), featured) << "[" << blank << "]";
    // The featured server keeps its own texts and takes the registry's icon.
    const auto linear = search.filteredEntries("")[1];
    EXPECT_EQ(linear.title, "Linear");
    EXPECT_EQ(linear.iconURL, QUrl("https://linear.app/icon.png"));

    struct Case {
        const char* query;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // One or two characters: the featured servers alone, padded or not.
        { "li", { "app.linear/linear" } },
        { "  LI \n", { "app.linear/linear" } },
        { "no", { "com.notion/mcp" } },
        // Three: the registry too, featured first in featured order, then by name.
        { "lin", { "app.linear/linear", "io.example/lint" } },
        { "not", { "com.notion/mcp", "io.example/notes" } },
        // The registry name and the description count.
        { "io.example", { "io.example/lint", "io.example/notes" } },
        { "keeps", { "io.example/notes" } },
        { "zzz", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(namesOf(search.filteredEntries(c.query)), c.names) << c.query;
}

TEST(RegistryEntrySearch, OtherMatchesAreOrderedByNameIgnoringCase)
{
    RegistryEntrySearch search;
    search.setRegistryEntries(
        { entry("x/c", "charlie tool"), entry("x/a", "Alpha tool"), entry("x/b", "bravo tool"), entry("com.stripe/mcp", "Stripe tool") });
    EXPECT_EQ(namesOf(search.filteredEntries("tool")), (std::vector<std::string> { "x/a", "x/b", "x/c" }))
        << "a featured server matched only through the registry's texts is not listed twice";
    EXPECT_EQ(namesOf(search.filteredEntries("Stri")), (std::vector<std::string> { "com.stripe/mcp" }));
}

MCPHeaderRequirement header(std::string name, std::optional<std::string> valueTemplate, bool isSecret = false, std::string description = "")
{
    return MCPHeaderRequirement { std::move(name), std::move(description), isSecret, std::move(valueTemplate) };
}

TEST(APIKeySheet, HeaderValuesAreTrimmedAndPutIntoTheirTemplates)
{
    struct Case {
        const char* name;
        std::vector<MCPHeaderRequirement> requirements;
        std::map<std::string, std::string> typed;
        APIKeySheet::Values values;
    };
    const Case cases[] = {
        { "no template", { header("X-Key", std::nullopt) }, { { "X-Key", "  abc \n" } }, { { "X-Key", "abc" } } },
        { "template", { header("Authorization", "Bearer {token}") }, { { "Authorization", " t0k " } },
            { { "Authorization", "Bearer t0k" } } },
        { "typed with the prefix", { header("Authorization", "Bearer {token}") }, { { "Authorization", "Bearer t0k" } },
            { { "Authorization", "Bearer t0k" } } },
        { "blanks only", { header("Authorization", "Bearer {token};v=1") }, { { "Authorization", "   " } },
            { { "Authorization", "Bearer ;v=1" } } },
        { "blanks only, no template", { header("X-Key", std::nullopt) }, { { "X-Key", " " } }, { { "X-Key", "" } } },
        { "one name twice: the later template", { header("X-Key", "a-{v}"), header("X-Key", "b-{v}") }, { { "X-Key", "1" } },
            { { "X-Key", "b-1" } } },
        { "none", {}, {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(APIKeySheet::headerValues(c.requirements, c.typed), c.values) << c.name;

    const std::pair<MCPHeaderRequirement, std::string> titles[] = {
        { header("Authorization", "Bearer {api_key}"), "api_key" },
        { header("Authorization", "Bearer {}"), "Authorization" },
        { header("Authorization", "Bearer }{"), "Authorization" },
        { header("X-Key", std::nullopt), "X-Key" },
    };
    for (const auto& [requirement, title] : titles)
        EXPECT_EQ(APIKeySheet::fieldTitle(requirement), title) << requirement.valueTemplate.value_or("(none)");
}

struct SheetRun {
    std::vector<APIKeySheet::Values> submitted;
    std::unique_ptr<APIKeySheet> sheet;
    explicit SheetRun(std::vector<MCPHeaderRequirement> requirements)
    {
        UserMCPServer server;
        server.slug = "acme";
        server.displayName = "Acme";
        sheet = std::make_unique<APIKeySheet>(APIKeyRequest { UUID::random(), server, std::move(requirements) },
            [this](APIKeySheet::Values values) { submitted.push_back(values); });
        sheet->show();
    }
    QLabel* label(const QString& name) const { return sheet->findChild<QLabel*>(name); }
};

TEST(APIKeySheet, FieldsFootersAndConnect)
{
    SheetRun run(
        { header("Authorization", "Bearer {api_key}", true, "Your key from the dashboard"), header("X-Team", std::nullopt, false, "") });
    EXPECT_EQ(run.label("api-key-title")->text(), "Connect Acme");
    ASSERT_EQ(run.sheet->fields().size(), 2u);
    EXPECT_EQ(run.sheet->fields()[0]->accessibleName(), "api_key");
    EXPECT_EQ(run.sheet->fields()[0]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(run.sheet->fields()[1]->accessibleName(), "X-Team");
    EXPECT_EQ(run.sheet->fields()[1]->echoMode(), QLineEdit::Normal);
    ASSERT_NE(run.label("requirement-footer-Authorization"), nullptr);
    EXPECT_EQ(run.label("requirement-footer-Authorization")->text(), "Your key from the dashboard");
    EXPECT_EQ(run.label("requirement-footer-X-Team"), nullptr);

    EXPECT_FALSE(run.sheet->connectButton()->isEnabled());
    run.sheet->fields()[0]->setFocus();
    QTest::keyClicks(run.sheet->fields()[0], " sk-1 ");
    EXPECT_FALSE(run.sheet->connectButton()->isEnabled()) << "one value still missing";
    // Blanks count as typed.
    QTest::keyClicks(run.sheet->fields()[1], " ");
    ASSERT_TRUE(run.sheet->connectButton()->isEnabled());
    run.sheet->connectButton()->click();
    ASSERT_EQ(run.submitted.size(), 1u);
    EXPECT_EQ(run.submitted[0], (APIKeySheet::Values { { "Authorization", "Bearer sk-1" }, { "X-Team", "" } }));
    EXPECT_FALSE(run.sheet->isVisible());
}

TEST(APIKeySheet, TwoRequirementsOfOneNameShareTheirValueAndCancelSendsNothing)
{
    SheetRun run({ header("X-Key", "a-{first}"), header("X-Key", "b-{second}") });
    ASSERT_EQ(run.sheet->fields().size(), 2u);
    QTest::keyClicks(run.sheet->fields()[0], "v");
    EXPECT_EQ(run.sheet->fields()[1]->text(), "v");
    EXPECT_TRUE(run.sheet->connectButton()->isEnabled());
    run.sheet->cancelButton()->click();
    EXPECT_TRUE(run.submitted.empty());
    EXPECT_FALSE(run.sheet->isVisible());

    SheetRun empty({});
    EXPECT_TRUE(empty.sheet->fields().empty());
    ASSERT_TRUE(empty.sheet->connectButton()->isEnabled());
    empty.sheet->connectButton()->click();
    ASSERT_EQ(empty.submitted.size(), 1u);
    EXPECT_TRUE(empty.submitted[0].empty());
}

TEST(AddCustomServerSheet, AcceptsHttpsAndLoopbackHttpOnly)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://mcp.example.com/mcp", true },
        { "HTTPS://mcp.example.com", true },
        { "http://127.0.0.1:8080/mcp", true },
        { "http://localhost:3000/sse", true },
        { "http://[::1]:3000/mcp", true },
        // The same address as 127.0.0.1.
        { "http://127.1/mcp", true },
        { "http://mcp.example.com/mcp", false },
        { "http://127.0.0.1.example.com/mcp", false },
        { "https://user:secret@mcp.example.com/mcp", false },
        { "mcp.example.com/mcp", false },
        { "/relative", false },
        { "ftp://mcp.example.com", false },
        { "file:///etc/passwd", false },
        { "https://", false },
        { "", false },
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(AddCustomServerSheet::serverURL(QString::fromUtf8(text)).has_value(), accepted) << text;
}

TEST(AddCustomServerSheet, AddHandsBackTheRecordAsTyped)
{
    struct Case {
        QString name;
        QString url;
        int transport;
        bool enabled;
        std::string slug;
    };
    const Case cases[] = {
        { "My Server!", "https://mcp.example.com/sse", 1, true, "my_server" },
        { "   ", "https://mcp.example.com", 0, true, "server" },
        { "", "https://mcp.example.com", 0, false, "" },
        { "Named", "", 0, false, "" },
        { "Named", "http://mcp.example.com", 0, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.url.toStdString());
        std::vector<UserMCPServer> added;
        AddCustomServerSheet sheet([&](UserMCPServer server) { added.push_back(server); });
        sheet.show();
        EXPECT_EQ(sheet.transportPicker()->itemText(0), "HTTP");
        EXPECT_EQ(sheet.transportPicker()->itemText(1), "SSE");
        EXPECT_FALSE(sheet.addButton()->isEnabled());
        sheet.nameField()->setText(c.name);
        sheet.urlField()->setText(c.url);
        sheet.transportPicker()->setCurrentIndex(c.transport);
        EXPECT_EQ(sheet.addButton()->isEnabled(), c.enabled);
        sheet.addButton()->click();
        if (!c.enabled) {
            EXPECT_TRUE(added.empty());
            continue;
        }
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].slug, c.slug);
        EXPECT_EQ(added[0].displayName, c.name.toStdString());
        EXPECT_EQ(added[0].url, QUrl(c.url));
        EXPECT_EQ(added[0].transport, c.transport ? UserMCPServer::Transport::sse : UserMCPServer::Transport::http);
        EXPECT_FALSE(added[0].registryName);
        EXPECT_FALSE(sheet.isVisible());
    }
}

TEST(ExtensionErrorText, NamesTheCaseAndItsPayload)
{
    const std::pair<std::exception_ptr, std::string> cases[] = {
        { std::make_exception_ptr(VorlixClientError::serverError("Nope")), "serverError(\"Nope\")" },
        { std::make_exception_ptr(VorlixClientError::unhandledStatusCode(502)), "unhandledStatusCode(502)" },
        { std::make_exception_ptr(VorlixClientError::unexpectedResponseType()), "unexpectedResponseType" },
        { std::make_exception_ptr(VorlixClientError::networking(std::make_exception_ptr(GenericError("reset")))), "networking(reset)" },
        { std::make_exception_ptr(MCPOAuthClient::Error::authorizationFailed("Empty callback")), "authorizationFailed(Empty callback)" },
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(extensionErrorText(error), text);
    EXPECT_TRUE(isCancelledSignIn(std::make_exception_ptr(MCPOAuthClient::Error::authorizationCancelled())));
    EXPECT_FALSE(isCancelledSignIn(std::make_exception_ptr(MCPOAuthClient::Error::authorizationFailed("x"))));
}

} // namespace
} // namespace vorlix
