/*
 * Keeps a plain-text editor in step with a text binding and a selection value, in both directions.
 * Edits and cursor moves are written out by the editor's signal handlers; outside changes come in
 * through refreshText() and refreshSelection(). Both directions share m_applying, which is true
 * while one side is being written, so that a change doesn't echo back to where it came from. Text
 * changes, resizes and font or palette changes also place the prompt label anew.
 */
#include "UIShared/Controls/TextEditorField.h"

#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QVBoxLayout>

namespace vorlix {

TextEditorField::TextEditorField(Binding<std::string> text, std::optional<Binding<std::optional<TextSelection>>> selection,
    std::optional<QString> prompt, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_selection(std::move(selection), std::nullopt)
    , m_editor(new QPlainTextEdit(this))
    , m_prompt(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editor);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setAccessibleName(prompt.value_or("Text"));
    // The editor's own background is hidden: the form's shows through.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setBackgroundVisible(false);
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(palette);

    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setText(prompt.value_or(QString()));
    m_prompt->setAccessibleName("Prompt");
    m_prompt->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_prompt->setVisible(false);
    // The label is not in the layout but a sibling lying over the editor, so it must be on top to
    // be seen.
    m_prompt->raise();

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_applying)
            return;
        {
            // While this is set, the binding's notification can't call setPlainText() on the
            // editor, which would reset the cursor and the undo history in the middle of typing.
            QScopedValueRollback applying(m_applying, true);
            m_text.set(m_editor->toPlainText().toStdString());
        }
        // Runs after the guard is released: if the binding holds something other than what was
        // typed, the editor now takes the binding's text.
        refreshText();
    });
    // A caret moved without selecting anything doesn't raise selectionChanged, so this signal is
    // needed as well.
    connect(m_editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (m_applying)
            return;
        const auto cursor = m_editor->textCursor();
        QScopedValueRollback applying(m_applying, true);
        m_selection.setValue(TextSelection { cursor.anchor(), cursor.position() });
    });
    connect(m_editor, &QPlainTextEdit::selectionChanged, this, [this] {
        if (m_applying)
            return;
        const auto cursor = m_editor->textCursor();
        QScopedValueRollback applying(m_applying, true);
        m_selection.setValue(TextSelection { cursor.anchor(), cursor.position() });
    });
    m_textSubscription = m_text.observe([this] { refreshText(); });
    m_selection.setOnChange([this] { refreshSelection(); });
    // The first fill comes from the bindings; the guard keeps it from being written back as an
    // edit.
    refreshText();
    refreshSelection();
}

TextEditorField::~TextEditorField() = default;

void TextEditorField::refreshText()
{
    const QString text = QString::fromStdString(m_text.get());
    // Equal text is left alone to keep cursor and undo history. The prompt below is updated even
    // while the guard is set.
    if (!m_applying && m_editor->toPlainText() != text) {
        QScopedValueRollback applying(m_applying, true);
        m_editor->setPlainText(text);
    }
    m_prompt->setVisible(text.isEmpty() && !m_prompt->text().isEmpty());
    placePrompt();
}

void TextEditorField::refreshSelection()
{
    if (m_applying)
        return;
    const auto wanted = m_selection.value();
    // No wanted selection leaves the cursor where it is.
    if (!wanted)
        return;
    QTextCursor cursor = m_editor->textCursor();
    // characterCount() includes the closing paragraph separator. For "abc" it is 4, so end is 3,
    // and a wanted anchor 1 with position 9 selects "bc"; the stored selection keeps its 9, as the
    // guard stops the write-back.
    const int end = std::max(0, static_cast<int>(m_editor->document()->characterCount()) - 1);
    cursor.setPosition(std::clamp(wanted->anchor, 0, end));
    // The first setPosition() moved anchor and position together; KeepAnchor now moves the
    // position alone.
    cursor.setPosition(std::clamp(wanted->position, 0, end), QTextCursor::KeepAnchor);
    QScopedValueRollback applying(m_applying, true);
    m_editor->setTextCursor(cursor);
}

void TextEditorField::placePrompt()
{
    // Where the first character would be drawn, so prompt and text start at one place.
    const QRect caret = m_editor->cursorRect(QTextCursor(m_editor->document()));
    // cursorRect() is in viewport coordinates, while the label is placed in the field's.
    const QPoint origin = m_editor->viewport()->mapTo(this, QPoint(caret.left(), caret.top()));
    m_prompt->adjustSize();
    m_prompt->move(origin);
}

void TextEditorField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePrompt();
}

void TextEditorField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        QPalette palette = m_prompt->palette();
        palette.setColor(QPalette::WindowText, Theme::current().color(Theme::Role::SecondaryText));
        // This sends a palette change to the label, not to the field, so the handler doesn't call
        // itself.
        m_prompt->setPalette(palette);
        placePrompt();
    }
    QWidget::changeEvent(event);
}

} // namespace vorlix
