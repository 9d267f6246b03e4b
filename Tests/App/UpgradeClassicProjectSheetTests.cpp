/*
 * Shows the upgrade instructions in a real window, compares the labels' texts with the expected
 * wording, then closes the sheet from the keyboard. The labels are found by searching the widget
 * tree, so the test doesn't depend on the layout.
 */
#include "App/Projects/UpgradeClassicProjectSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(UpgradeClassicProjectSheet, ShowsTheThreeNumberedStepsAndReturnCloses)
{
    UpgradeClassicProjectSheet sheet;
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.width(), UpgradeClassicProjectSheet::sheetWidth);
    QStringList texts;
    QStringList markdown;
    for (const QLabel* label : sheet.findChildren<QLabel*>()) {
        texts << label->text();
        if (label->textFormat() == Qt::MarkdownText)
            markdown << label->text();
    }
    // The "**" marks are read as Markdown, so their words show bold rather than the marks.
    for (const QString& text : texts) {
        if (text.contains(QStringLiteral("**"))) {
            EXPECT_TRUE(markdown.contains(text)) << text.toStdString();
        }
    }
    for (const char* expected : { "Upgrade a Classic Project", "1.", "2.", "3.", "Go to the **Classic** section in the sidebar",
             "Right-click or Control-click the project you want to upgrade", "Choose **Upgrade to Vorlix Agent…**" })
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    // Return reaches the close button through its role as the dialog's default, so this is checked
    // before the key is sent.
    ASSERT_TRUE(sheet.closeButton()->isDefault());
    QSignalSpy accepted(&sheet, &QDialog::accepted);
    // The key goes to the sheet and not to the button; QDialog passes it on as a click, which must
    // accept the sheet exactly once.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(sheet.isVisible());
}

} // namespace
} // namespace vorlix
