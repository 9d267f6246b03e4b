#include "App/Projects/UpgradeClassicProjectSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(UpgradeClassicProjectSheet, BoldMarksBecomeBoldTextAndEverythingElseIsEscaped)
{
    const std::vector<std::pair<QString, QString>> cases {
        { QStringLiteral("Go to the **Classic** section"), QStringLiteral("Go to the <b>Classic</b> section") },
        { QStringLiteral("Choose **Upgrade to Vorlix Agent…**"), QStringLiteral("Choose <b>Upgrade to Vorlix Agent…</b>") },
        { QStringLiteral("**a** and **b**"), QStringLiteral("<b>a</b> and <b>b</b>") },
        { QStringLiteral("an unmatched ** mark"), QStringLiteral("an unmatched ** mark") },
        { QStringLiteral("<i>x</i> & **<y>**"), QStringLiteral("&lt;i&gt;x&lt;/i&gt; &amp; <b>&lt;y&gt;</b>") },
        { QString(), QString() },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(UpgradeClassicProjectSheet::boldMarked(text).toStdString(), expected.toStdString()) << text.toStdString();
}

TEST(UpgradeClassicProjectSheet, ShowsTheThreeNumberedStepsAndReturnCloses)
{
    UpgradeClassicProjectSheet sheet;
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.width(), UpgradeClassicProjectSheet::sheetWidth);
    QStringList texts;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        texts << label->text();
    for (const char* expected : { "Upgrade a Classic Project", "1.", "2.", "3.", "Go to the <b>Classic</b> section in the sidebar",
             "Right-click or Control-click the project you want to upgrade", "Choose <b>Upgrade to Vorlix Agent…</b>" })
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    ASSERT_TRUE(sheet.closeButton()->isDefault());
    QSignalSpy accepted(&sheet, &QDialog::accepted);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(sheet.isVisible());
}

} // namespace
} // namespace vorlix
