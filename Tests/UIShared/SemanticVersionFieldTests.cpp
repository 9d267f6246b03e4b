/*
 * Drives a version text field by key presses and checks that its text, the bound version and the
 * parse error agree. A rig keeps the version and the error in shared observables, so a test can
 * read what the field wrote and also set the version from outside. Text that parses reaches the
 * version during typing; text that does not parse leaves the version alone and sets the error.
 * Return, or an outside version the text does not already read as, puts the standard form back and
 * clears the error.
 */
#include "UIShared/Controls/SemanticVersionField.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vorlix {
namespace {

using ParseErrorValue = SemanticVersionField::ParseErrorValue;

// A field over a version and a parse error the test can read and change from outside.
struct FieldRig {
    std::shared_ptr<Observable<SemanticVersion>> version;
    std::shared_ptr<Observable<ParseErrorValue>> error = std::make_shared<Observable<ParseErrorValue>>();
    // Declared last because its bindings are made from the two observables above, which have to
    // exist first.
    SemanticVersionField field;

    explicit FieldRig(SemanticVersion start)
        : version(std::make_shared<Observable<SemanticVersion>>(start))
        , field("App Version", Binding<SemanticVersion>::of(version), QString("prompt"), Binding<ParseErrorValue>::of(error))
    { }
    // Replaces the whole text in one edit, as pasting over it does.
    void type(const QString& text)
    {
        field.textField()->selectAll();
        if (text.isEmpty()) {
            // Backspace deletes the selection made above, so clearing the field is a single edit
            // too and leaves the clipboard alone.
            QTest::keyClick(field.textField(), Qt::Key_Backspace);
            return;
        }
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(field.textField(), Qt::Key_V, Qt::ControlModifier);
    }
    void pressReturn() { QTest::keyClick(field.textField(), Qt::Key_Return); }
    std::string text() const { return field.draftText().toStdString(); }
    std::optional<std::string> errorText() const { return error->value() ? std::optional(error->value()->text()) : std::nullopt; }
};

TEST(SemanticVersionField, WritesWhatParsesAtOnceAndLeavesTheTypedTextUntilReturn)
{
    struct Case {
        SemanticVersion start;
        const char* typed;
        SemanticVersion versionAfter;
        const char* textAfter;
        std::optional<std::string> error;
        const char* textAfterReturn;
    };
    // In the second row "1" writes 1.0.0 at once, but the text stays "1" until Return makes it
    // "1.0". A zero patch number is dropped from the standard form. Rows that fail keep their
    // start version and Return rebuilds the text from it, so "1.2.x" typed over 1.2.0 ends as
    // "1.2".
    const Case cases[] = {
        { { 1, 0, 0 }, "1.0.0", { 1, 0, 0 }, "1.0.0", std::nullopt, "1.0" },
        { { 2, 0, 0 }, "1", { 1, 0, 0 }, "1", std::nullopt, "1.0" },
        { { 1, 0, 0 }, "3.1.4", { 3, 1, 4 }, "3.1.4", std::nullopt, "3.1.4" },
        { { 1, 2, 0 }, "1.2.x", { 1, 2, 0 }, "1.2.x", "1.2.x", "1.2" },
        { { 1, 2, 0 }, "1.", { 1, 2, 0 }, "1.", "1.", "1.2" },
        { { 1, 2, 0 }, "1.2.3.4", { 1, 2, 0 }, "1.2.3.4", "1.2.3.4", "1.2" },
        { { 1, 2, 0 }, " 1.2", { 1, 2, 0 }, " 1.2", " 1.2", "1.2" },
        { { 4, 5, 6 }, "", { 4, 5, 6 }, "", "", "4.5.6" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        FieldRig rig(c.start);
        rig.type(c.typed);
        EXPECT_EQ(rig.version->value(), c.versionAfter);
        EXPECT_EQ(rig.text(), c.textAfter);
        EXPECT_EQ(rig.errorText(), c.error);
        rig.pressReturn();
        EXPECT_EQ(rig.text(), c.textAfterReturn);
        EXPECT_FALSE(rig.error->value()) << "Return brings back valid text";
    }
}

TEST(SemanticVersionField, ShowsTheStandardFormAndFollowsOutsideChangesUnlessTheTextAlreadyReadsAsThem)
{
    FieldRig rig({ 1, 0, 0 });
    EXPECT_EQ(rig.text(), "1.0");
    EXPECT_EQ(rig.field.textField()->placeholderText(), "prompt");
    EXPECT_EQ(FieldRig({ 2, 3, 1 }).text(), "2.3.1");

    rig.type("1.5");
    // The typed text already reads as 1.5.0, so this leaves it alone; 2.0.1 below does not match
    // and replaces it.
    rig.version->set({ 1, 5, 0 });
    EXPECT_EQ(rig.text(), "1.5");
    rig.version->set({ 2, 0, 1 });
    EXPECT_EQ(rig.text(), "2.0.1");

    // An outside change while the text does not parse replaces it and clears the error.
    rig.type("2.x");
    ASSERT_TRUE(rig.error->value());
    rig.version->set({ 3, 0, 0 });
    EXPECT_EQ(rig.text(), "3.0");
    EXPECT_FALSE(rig.error->value());
}

TEST(SemanticVersionField, WithoutAnErrorBindingStillKeepsTheErrorToItself)
{
    auto version = std::make_shared<Observable<SemanticVersion>>(SemanticVersion { 1, 0, 0 });
    SemanticVersionField field("Version", Binding<SemanticVersion>::of(version));
    field.textField()->selectAll();
    // Typed letter by letter, so the error has to follow every edit and end with the whole word,
    // not with the first letter that failed.
    QTest::keyClicks(field.textField(), "nope");
    ASSERT_TRUE(field.parseError());
    EXPECT_EQ(field.parseError()->text(), "nope");
    EXPECT_EQ(version->value(), (SemanticVersion { 1, 0, 0 }));
}

} // namespace
} // namespace vorlix
