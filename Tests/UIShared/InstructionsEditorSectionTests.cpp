// The custom-instructions section: its texts by kind, the example over an empty editor, the
// long-text warning counted in user-perceived characters, and the save button.
#include "UIShared/Views/InstructionsEditorSection.h"

#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vorlix {
namespace {

// A shown section bound to a text the test also holds, so changes can be made and seen from both
// sides. The save action captures this, so an Editor must stay where it was built: a moved one
// would go on counting in the old object.
struct Editor {
    std::shared_ptr<Observable<std::string>> text = std::make_shared<Observable<std::string>>(std::string());
    int saves = 0;
    std::unique_ptr<InstructionsEditorSection> section;

    explicit Editor(InstructionsType type, bool withSave = true)
    {
        section = std::make_unique<InstructionsEditorSection>(
            type, Binding<std::string>::of(text), withSave ? std::function<void()>([this] { ++saves; }) : nullptr);
        section->resize(500, 400);
        // isVisible is true only when the parents are shown too, so the checks on the placeholder
        // and the warning need this.
        section->show();
    }
};

TEST(InstructionsEditorSection, ShowsTheExampleOnlyWhileTheTextIsEmpty)
{
    for (auto type : { InstructionsType::global, InstructionsType::project }) {
        Editor editor(type);
        auto* placeholder = editor.section->placeholderEditor();
        EXPECT_TRUE(placeholder->isVisible());
        EXPECT_EQ(placeholder->toPlainText(), InstructionsEditorSection::placeholder(type));
        EXPECT_TRUE(placeholder->font().italic());
        // Never a stop of the keyboard, never edited.
        EXPECT_FALSE(placeholder->isEnabled());
        EXPECT_EQ(placeholder->focusPolicy(), Qt::NoFocus);
        editor.section->editor()->setFocus();
        // Typing goes through the editor into the bound text, which the next line reads. The focus
        // set before it lets the key arrive as it would from a user.
        QTest::keyClick(editor.section->editor(), Qt::Key_A);
        EXPECT_EQ(editor.text->value(), "a");
        EXPECT_FALSE(placeholder->isVisible());
        // The example is hidden, not cleared, so it is ready when the text becomes empty again.
        EXPECT_EQ(placeholder->toPlainText(), InstructionsEditorSection::placeholder(type));
        // A change of the caller's text reaches the editor.
        editor.text->set("");
        EXPECT_TRUE(editor.section->editor()->toPlainText().isEmpty());
        EXPECT_TRUE(placeholder->isVisible());
    }
    // The descriptions carry Markdown emphasis, so they need a label or renderer that understands
    // it.
    EXPECT_TRUE(InstructionsEditorSection::description(InstructionsType::global).contains("**all projects**"));
    EXPECT_TRUE(InstructionsEditorSection::description(InstructionsType::project).contains("**this project**"));
}

TEST(InstructionsEditorSection, WarnsFromFortyThousandUserPerceivedCharacters)
{
    // A family emoji with skin tones: several code points, one character.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xF0\x9F\x8F\xBB\xE2\x80\x8D\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD");
    ASSERT_EQ(InstructionsEditorSection::characterCount(family), 1);
    struct Case {
        QString text;
        bool warns;
    };
    // The limit is inclusive: 39,999 plus the one emoji is 40,000 and warns. 39,998 plus the emoji
    // is 39,999 and does not, although QString's size, which counts UTF-16 units, is already past
    // 40,000 there.
    for (const auto& c : std::vector<Case> {
             { QString(39'999, 'x'), false },
             { QString(40'000, 'x'), true },
             { QString(39'999, 'x') + family, true },
             { QString(39'998, 'x') + family, false },
             { QString(40'001, 'x'), true },
         }) {
        Editor editor(InstructionsType::global);
        editor.text->set(c.text.toStdString());
        // The number printed on failure is that UTF-16 size, not the count the section works with.
        EXPECT_EQ(editor.section->warning()->isVisible(), c.warns) << c.text.size();
        if (c.warns) {
            const auto count = InstructionsEditorSection::characterCount(c.text);
            // Formatted with whatever default locale is in force, so this check holds on any
            // machine; the exact grouping is tested separately.
            EXPECT_EQ(editor.section->warningCount()->text(), QStringLiteral("(%1 characters)").arg(QLocale().toString(count)));
        }
        // Back below the limit the warning goes.
        editor.text->set("short");
        EXPECT_FALSE(editor.section->warning()->isVisible());
    }
}

TEST(InstructionsEditorSection, CountsWithTheDigitGroupingOfTheLocale)
{
    // A default-constructed QLocale is a copy of the current default, kept so that it can be put
    // back at the end. The check in between is an EXPECT, which does not return early, so the
    // restoring line is reached even when it fails.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Editor editor(InstructionsType::global);
    editor.text->set(std::string(40'000, 'x'));
    EXPECT_EQ(editor.section->warningCount()->text(), "(40,000 characters)");
    QLocale::setDefault(previous);
}

TEST(InstructionsEditorSection, HasASaveButtonOnlyWithASaveAction)
{
    Editor project(InstructionsType::project, false);
    // Without an action the button is not created at all, so callers get null and not a disabled
    // button.
    EXPECT_EQ(project.section->saveButton(), nullptr);
    Editor global(InstructionsType::global, true);
    ASSERT_NE(global.section->saveButton(), nullptr);
    EXPECT_EQ(global.section->saveButton()->text(), "Save");
    QTest::mouseClick(global.section->saveButton(), Qt::LeftButton);
    EXPECT_EQ(global.saves, 1);
    // The button sits at the trailing edge of the section.
    const QRect button = global.section->saveButton()->geometry();
    // In the 500-wide section the button has to start to the right of 250.
    EXPECT_GT(button.left(), global.section->width() / 2);
}

} // namespace
} // namespace vorlix
