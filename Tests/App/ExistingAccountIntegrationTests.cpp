// The manual key import against the service's endpoints on a loopback server, with key files
// in the test's own folder and a scripted file chooser.
#include "App/Deploy/ExistingAccount.h"

#include "App/Deploy/AppStoreConnectSite.h"
#include "App/Deploy/DeployState.h"
#include "Base/JSON/JSONCodec.h"
#include "DeployServiceFixture.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix {
namespace {

using test::HttpResponse;
using test::spinUntil;

const std::string issuer36 = "69a6de70-aaaa-47e3-e053-5b8c7c11a4d1";
const std::string pem = "-----BEGIN PRIVATE KEY-----\nMIGTAgEAMBMG\n-----END PRIVATE KEY-----\n";

class ExistingAccountTest : public ::testing::Test {
protected:
    test::DrainEventsAtEnd drain;
    test::DeployService service;
    DeployState state;
    std::vector<QUrl> opened;
    std::filesystem::path folder = test::temporaryRoot() / "keys";
    std::unique_ptr<ExistingAccount> sheet;

    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        sheet = makeSheet();
    }

    std::unique_ptr<ExistingAccount> makeSheet()
    {
        auto made = std::make_unique<ExistingAccount>(
            ExistingAccount::Environment { service.session.get(), &state, [this](const QUrl& url) { opened.push_back(url); } });
        made->show();
        return made;
    }

    std::filesystem::path keyFile(const std::string& name, const std::string& contents)
    {
        const auto file = folder / name;
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }

    void import(const std::filesystem::path& file)
    {
        ExistingAccount::ImportResult chosen;
        chosen.files.push_back(file);
        test::awaitTask(sheet->importKeyFile(std::move(chosen)));
    }

    void typeIssuer(const std::string& text)
    {
        sheet->issuerField()->clear();
        // Typed a character at a time, accented ones too, as a keyboard sends them.
        for (const QChar ch : QString::fromStdString(text)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(sheet->issuerField(), &press);
        }
    }
};

TEST_F(ExistingAccountTest, TheIssuerIDMustHaveExactlyThirtySixCharactersAsTyped)
{
    import(keyFile("AuthKey_ABCDE12345.p8", pem));
    struct Row {
        std::string issuer;
        bool accepted;
    };
    for (const auto& row : std::vector<Row> {
             { issuer36, true },
             { " " + issuer36.substr(1) + " ", false },
             { " " + issuer36, false },
             { std::string(36, 'x'), true },
             { std::string(35, 'x'), false },
             // Counted as a person counts: thirty-six accented letters in more bytes.
             { [] {
                  std::string text;
                  for (int i = 0; i < 36; ++i)
                      text += "\xC3\xA9";
                  return text;
              }(),
                 true },
         }) {
        typeIssuer(row.issuer);
        EXPECT_EQ(state.issuerID(), row.issuer);
        EXPECT_EQ(sheet->showsIssuerMark(), row.accepted) << row.issuer;
        EXPECT_EQ(sheet->setUpButton()->isEnabled(), row.accepted) << row.issuer;
    }
}

TEST_F(ExistingAccountTest, TheKeyFilesNameDecidesItsMarkAndWhetherSetUpIsOffered)
{
    typeIssuer(issuer36);
    EXPECT_EQ(sheet->keyFileStatus(), QString()) << "no mark before a file is imported";
    EXPECT_FALSE(sheet->setUpButton()->isEnabled());
    struct Row {
        std::string name;
        const char* mark;
    };
    for (const auto& row : std::vector<Row> {
             { "AuthKey_ABCDE12345.p8", "checkmark.circle.fill" },
             { "MyKey.p8", "xmark.circle.fill" },
             { "authkey_ABCDE12345.p8", "xmark.circle.fill" },
             { "AuthKey_ABC.p8", "xmark.circle.fill" },
         }) {
        const std::string contents = pem + row.name;
        import(keyFile(row.name, contents));
        // A second file replaces both the bytes and the name.
        EXPECT_EQ(state.p8FileName(), row.name);
        EXPECT_EQ(state.p8FileData(), Data(contents.begin(), contents.end()));
        EXPECT_EQ(sheet->keyFileStatus(), QString::fromLatin1(row.mark)) << row.name;
        EXPECT_EQ(sheet->setUpButton()->isEnabled(), std::string(row.mark) == "checkmark.circle.fill") << row.name;
        EXPECT_FALSE(sheet->setupError()) << row.name;
    }
}

TEST_F(ExistingAccountTest, FailedImportsShowTheirTextAndKeepTheEarlierKey)
{
    import(keyFile("AuthKey_ABCDE12345.p8", pem));
    const auto gone = folder / "AuthKey_GONE123456.p8";
    struct Row {
        const char* name;
        ExistingAccount::ImportResult result;
        std::optional<std::string> error;
    };
    const std::vector<Row> rows {
        { "chooser failed", { {}, std::make_exception_ptr(std::runtime_error("The folder is not readable")) },
            "Import failed: The folder is not readable" },
        { "file gone", { { gone }, nullptr }, "Unable to read file" },
        { "a folder", { { folder }, nullptr }, "Unable to read file" },
        { "larger than a key can be",
            { { keyFile("AuthKey_LARGE12345.p8", std::string(ExistingAccount::maximumKeyFileSize + 1, 'k')) }, nullptr },
            "Unable to read file" },
        { "nothing chosen", { {}, nullptr }, std::nullopt },
    };
    for (const auto& row : rows) {
        sheet = makeSheet();
        test::awaitTask(sheet->importKeyFile(row.result));
        EXPECT_EQ(sheet->setupError(), row.error) << row.name;
        EXPECT_EQ(sheet->errorLine()->isVisible(), row.error.has_value()) << row.name;
        EXPECT_EQ(state.p8FileName(), "AuthKey_ABCDE12345.p8") << row.name;
        EXPECT_EQ(state.p8FileData(), Data(pem.begin(), pem.end())) << row.name;
    }
    // A key of exactly the largest size is read.
    import(keyFile("AuthKey_EXACT12345.p8", std::string(ExistingAccount::maximumKeyFileSize, 'k')));
    EXPECT_EQ(state.p8FileName(), "AuthKey_EXACT12345.p8");
}

TEST_F(ExistingAccountTest, KeyBytesThatAreNotUTF8AreRefusedWithoutAskingTheService)
{
    import(keyFile("AuthKey_ABCDE12345.p8", "\xff\xfe not a key"));
    typeIssuer(issuer36);
    EXPECT_EQ(sheet->keyFileStatus(), QStringLiteral("checkmark.circle.fill"));
    ASSERT_TRUE(sheet->setUpButton()->isEnabled());
    QTest::mouseClick(sheet->setUpButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->setupError(), "Invalid key data");
    EXPECT_FALSE(sheet->isSettingUp());
    test::drainEvents();
    EXPECT_EQ(service.server.requestCount(), 0u);
}

TEST_F(ExistingAccountTest, SetUpRegistersTheKeyStoresTheAccountAndCloses)
{
    HttpResponse held = HttpResponse::json(200, test::linkedAccountJSON);
    held.hold = HttpResponse::Hold::BeforeHead;
    service.server.enqueue(std::move(held));
    import(keyFile("AuthKey_ABCDE12345.p8", pem));
    typeIssuer(issuer36);
    QTest::mouseClick(sheet->setUpButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return service.server.heldCount() == 1; }));
    EXPECT_EQ(sheet->setUpButton()->text(), QStringLiteral("Setting Up…"));
    EXPECT_FALSE(sheet->setUpButton()->isEnabled());
    const auto& request = service.server.request(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/deploy/connect");
    EXPECT_EQ(JSON::parse(request.body), JSON({ { "key_id", "ABCDE12345" }, { "issuer_id", issuer36 }, { "key_data", pem } }));
    service.server.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    ASSERT_TRUE(state.appStoreAccount());
    EXPECT_EQ(state.appStoreAccount()->username, "ada@example.com");
    EXPECT_FALSE(sheet->isSettingUp());
    // Sent, the key and the Issuer ID are not kept.
    EXPECT_FALSE(state.p8FileData());
    EXPECT_FALSE(state.p8FileName());
    EXPECT_EQ(state.issuerID(), "");
}

TEST_F(ExistingAccountTest, ARefusedSetUpShowsTheServicesTextAndKeepsWhatWasEntered)
{
    service.server.enqueue(HttpResponse::json(400, R"({"message":"The key is not valid for this issuer","status":400})"));
    import(keyFile("AuthKey_ABCDE12345.p8", pem));
    typeIssuer(issuer36);
    QTest::mouseClick(sheet->setUpButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !sheet->isSettingUp(); }));
    // The service's own text for the refusal.
    ASSERT_TRUE(sheet->setupError());
    EXPECT_FALSE(sheet->setupError()->empty());
    EXPECT_EQ(sheet->errorLine()->text().toStdString(), *sheet->setupError());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->setUpButton()->isEnabled());
    EXPECT_FALSE(state.appStoreAccount());
    // Reopened, the sheet shows the earlier key and Issuer ID without the error.
    sheet = makeSheet();
    EXPECT_EQ(sheet->issuerField()->text(), QString::fromStdString(issuer36));
    EXPECT_EQ(sheet->keyFileStatus(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_FALSE(sheet->errorLine()->isVisible());
}

TEST_F(ExistingAccountTest, TheLinksOpenTheKeysPageAndAnEncodedSupportMail)
{
    QTest::mouseClick(sheet->openSiteButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->emailSupportButton(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], AppStoreConnectSite::page(QStringLiteral("/access/integrations/api")));
    EXPECT_EQ(opened[1].toString(QUrl::FullyEncoded),
        QStringLiteral("mailto:") + QString::fromUtf8(VorlixClient::supportEmailAddress())
            + QStringLiteral("?subject=Help%20with%20Developer%20Account%20Setup&body=I'm%20having%20trouble%20setting%20up%20my%"
                             "20Developer%20Account.%0A"));
}

} // namespace
} // namespace vorlix
