/*
 * Keeps a multi-line editor and the caller's string binding in step. Typing goes from the editor's
 * textChanged to the binding and then to refresh(). A change made elsewhere arrives through the
 * observer, which puts it into the editor and refreshes too. m_applying marks text that the code
 * itself puts in, so that it is not written back to the binding. refresh() works out from the
 * editor's own text whether the example and the length warning are shown.
 */
#include "UIShared/Views/InstructionsEditorSection.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr int minimumEditorHeight = 100;

// Changes one role in the widget's own palette. The Disabled group matters because the placeholder
// editor is disabled and paints from it.
void setTextColor(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    palette.setColor(QPalette::Disabled, role, color);
    widget->setPalette(palette);
}

} // namespace

// The double asterisks are Markdown for bold, so a label that shows this text needs
// Qt::MarkdownText, which the constructor sets.
QString InstructionsEditorSection::description(InstructionsType type)
{
    switch (type) {
    case InstructionsType::global:
        return QStringLiteral("Personalized guidance for Vorlix's AI that apply to **all projects**. These are included with every message "
                              "you send to Vorlix.");
    case InstructionsType::project:
        return QStringLiteral(
            "Personalized guidance for Vorlix's AI that only apply to **this project**. These are included with every message you send to "
            "Vorlix from this project. To set guidance for **all projects**, edit Custom Instructions in Vorlix's settings.");
    }
    // Reached only by a value outside the enum.
    return {};
}

QString InstructionsEditorSection::placeholder(InstructionsType type)
{
    switch (type) {
    case InstructionsType::global:
        return QStringLiteral("For example:\n- Use sample data instead of real APIs.\n- Use OpenAI models for AI features.\n- Design for "
                              "portrait orientation only.");
    case InstructionsType::project:
        return QStringLiteral("For example:\n- Use serif font style and black font weight.\n- This app should work fully offline.\n- Keep "
                              "navigation two levels deep or less.");
    }
    return {};
}

// Steps from one grapheme boundary to the next until the finder returns -1. "abc" has boundaries
// at 1, 2 and 3 and gives 3; an empty text gives 0. QString::size() counts UTF-16 units instead,
// so a thumbs-up with a skin tone would be 4 there and is 1 here.
qsizetype InstructionsEditorSection::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

InstructionsEditorSection::InstructionsEditorSection(
    InstructionsType type, Binding<std::string> instructions, std::function<void()> save, QWidget* parent)
    : QWidget(parent)
    , m_instructions(std::move(instructions))
{
    setObjectName(QStringLiteral("instructions-editor-section"));
    const Theme theme(palette());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* title = new QLabel(QStringLiteral("Custom Instructions"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description = new QLabel(this);
    description->setTextFormat(Qt::MarkdownText);
    // The class name is needed because the local label called description hides the static method.
    description->setText(InstructionsEditorSection::description(type));
    description->setWordWrap(true);
    setTextColor(description, QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    layout->addWidget(description);

    auto* box = new QGroupBox(this);
    auto* content = new QVBoxLayout(box);
    layout->addWidget(box);

    m_editor = new QPlainTextEdit(box);
    m_editor->setObjectName(QStringLiteral("instructions-editor"));
    m_editor->setAccessibleName(QStringLiteral("Custom Instructions"));
    m_editor->setMinimumHeight(minimumEditorHeight);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->installEventFilter(this);
    content->addWidget(m_editor);

    // A second editor of fixed text lies over the first, so the example starts where typing does.
    m_placeholder = new QPlainTextEdit(placeholder(type), m_editor);
    m_placeholder->setObjectName(QStringLiteral("instructions-placeholder"));
    m_placeholder->setReadOnly(true);
    m_placeholder->setEnabled(false);
    m_placeholder->setFocusPolicy(Qt::NoFocus);
    m_placeholder->setFrameShape(QFrame::NoFrame);
    // Without a fill of its own the example lets the editor beneath, with its caret, show through.
    m_placeholder->viewport()->setAutoFillBackground(false);
    // Clicks pass through the example, so they put the caret into the real editor.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont italic = m_placeholder->font();
    italic.setItalic(true);
    m_placeholder->setFont(italic);
    setTextColor(m_placeholder, QPalette::Text, theme.color(Theme::Role::Quaternary));

    m_warning = new QWidget(box);
    m_warning->setObjectName(QStringLiteral("instructions-warning"));
    auto* warningLines = new QVBoxLayout(m_warning);
    warningLines->setContentsMargins(0, 0, 0, 0);
    auto* firstLine = new QHBoxLayout;
    auto* symbol = new QLabel(m_warning);
    symbol->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), 14, QColor(Qt::yellow).darker(110), devicePixelRatioF()));
    firstLine->addWidget(symbol);
    auto* message = new QLabel(QStringLiteral(" Long custom instructions will impact performance."), m_warning);
    message->setFont(theme.font(Theme::TypeSize::Callout));
    firstLine->addWidget(message, 1);
    warningLines->addLayout(firstLine);
    m_count = new QLabel(m_warning);
    m_count->setFont(theme.font(Theme::TypeSize::Footnote));
    setTextColor(m_count, QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    warningLines->addWidget(m_count);
    content->addWidget(m_warning);

    // Tested before the action is moved into the click handler. Without one no button is made and
    // m_save stays null, so a caller of saveButton() has to check for that.
    if (save) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        m_save = new QPushButton(QStringLiteral("Save"), box);
        m_save->setObjectName(QStringLiteral("instructions-save"));
        connect(m_save, &QPushButton::clicked, this, [save = std::move(save)] { save(); });
        row->addWidget(m_save);
        content->addLayout(row);
    }

    // From editor to binding. While m_applying is set the text came from the binding or the
    // constructor, so it is not written back; the code that set the flag calls refresh() itself
    // afterwards.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_applying)
            return;
        m_instructions.set(m_editor->toPlainText().toStdString());
        refresh();
    });
    m_subscription = m_instructions.observe([this] {
        const QString text = QString::fromStdString(m_instructions.get());
        // When the change came from typing, the editor already holds this text and is left alone.
        // Setting it again would throw the caret back to the start and clear the undo history in
        // the middle of typing.
        if (text != m_editor->toPlainText()) {
            m_applying = true;
            m_editor->setPlainText(text);
            m_applying = false;
        }
        refresh();
    });
    // The handlers are already connected here, so without the flag merely opening the section
    // would write to the caller's binding. The refresh() below is called directly because the
    // handler returns early while the flag is set.
    m_applying = true;
    m_editor->setPlainText(QString::fromStdString(m_instructions.get()));
    m_applying = false;
    refresh();
}

InstructionsEditorSection::~InstructionsEditorSection() = default;

void InstructionsEditorSection::refresh()
{
    const QString text = m_editor->toPlainText();
    m_placeholder->setVisible(text.isEmpty());
    if (m_placeholder->isVisible())
        m_placeholder->setGeometry(m_editor->viewport()->geometry());
    const qsizetype count = characterCount(text);
    // The limit itself counts as long: 39,999 characters show no warning, 40,000 do. The count's
    // text is touched only while the warning applies, and the locale groups its digits.
    m_warning->setVisible(count >= longTextThreshold);
    if (count >= longTextThreshold)
        m_count->setText(QStringLiteral("(%1 characters)").arg(QLocale().toString(count)));
}

bool InstructionsEditorSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::Resize && m_placeholder->isVisible())
            m_placeholder->setGeometry(m_editor->viewport()->geometry());
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Key_Enter is the one on the number pad, and on macOS Qt reports Cmd as
            // ControlModifier. Returning true consumes the key press, so the editor adds no line
            // break; a plain Return still reaches it.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
                emit submitted();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vorlix
