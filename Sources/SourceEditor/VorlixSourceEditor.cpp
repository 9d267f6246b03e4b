#include "SourceEditor/VorlixSourceEditor.h"

#include "SourceEditor/Editor/SourceTextView.h"
#include "SourceEditor/Highlighting/TreeSitterHighlighter.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace vorlix {

namespace {

TreeSitterGrammar::Name grammarName(VorlixSourceEditor::Language language)
{
    switch (language) {
    case VorlixSourceEditor::Language::swift: return TreeSitterGrammar::Name::swift;
    case VorlixSourceEditor::Language::json: return TreeSitterGrammar::Name::json;
    case VorlixSourceEditor::Language::markdown: return TreeSitterGrammar::Name::markdown;
    case VorlixSourceEditor::Language::c: return TreeSitterGrammar::Name::c;
    case VorlixSourceEditor::Language::bash: return TreeSitterGrammar::Name::bash;
    }
    return TreeSitterGrammar::Name::swift;
}

// The text as UTF-8 in `out`, whose buffer is reused; returns whether the text is ASCII.
// Source is nearly always ASCII, which is narrowed sixteen characters at a time.
bool assignUTF8(std::string& out, const QString& text)
{
    const qsizetype size = text.size();
    out.resize(static_cast<std::size_t>(size));
    const char16_t* from = reinterpret_cast<const char16_t*>(text.utf16());
    char* to = out.data();
    qsizetype i = 0;
    bool isASCII = true;
#if defined(__SSE2__)
    __m128i seenWide = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 8));
        seenWide = _mm_or_si128(seenWide, _mm_or_si128(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packus_epi16(low, high));
    }
    const __m128i beyondASCII = _mm_and_si128(seenWide, _mm_set1_epi16(static_cast<short>(0xff80)));
    isASCII = _mm_movemask_epi8(_mm_cmpeq_epi16(beyondASCII, _mm_setzero_si128())) == 0xffff;
#endif
    char16_t seen = 0;
    for (; i < size; ++i) {
        seen |= from[i];
        to[i] = static_cast<char>(from[i]);
    }
    if (isASCII && seen < 0x80)
        return true;
    out = text.toStdString();
    return false;
}

bool isASCII(const std::string& text)
{
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + sizeof seen <= text.size(); i += sizeof seen) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        seen |= word;
    }
    for (; i < text.size(); ++i)
        seen |= static_cast<unsigned char>(text[i]);
    return (seen & 0x8080808080808080ULL) == 0;
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightnessF() < 0.5;
}

// Escape in the field closes the bar; Return finds the next match, Shift-Return the previous.
class FindField final : public QLineEdit {
public:
    FindField(VorlixSourceEditor* editor, QWidget* parent) : QLineEdit(parent), m_editor(editor) { }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            m_editor->hideFindBar();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_editor->findNext(event->modifiers() & Qt::ShiftModifier);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    VorlixSourceEditor* m_editor;
};

} // namespace

VorlixSourceEditor::VorlixSourceEditor(Binding<std::string> code, Language language, bool isEditable, bool isLineWrappingEnabled,
    std::optional<double> fontSize, QWidget* parent)
    : QWidget(parent)
    , m_code(std::move(code))
    , m_language(language)
    , m_textView(new SourceTextView(this))
{
    setAccessibleName(QStringLiteral("Source Editor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_findBar = new QWidget(this);
    m_findBar->setAccessibleName(QStringLiteral("Find Bar"));
    auto* bar = new QHBoxLayout(m_findBar);
    bar->setContentsMargins(6, 4, 6, 4);
    m_findField = new FindField(this, m_findBar);
    m_findField->setPlaceholderText(QStringLiteral("Find"));
    m_findField->setAccessibleName(QStringLiteral("Find"));
    m_findField->setClearButtonEnabled(true);
    bar->addWidget(m_findField, 1);
    const auto addButton = [&](const QString& title, auto action) {
        auto* button = new QToolButton(m_findBar);
        button->setText(title);
        button->setAccessibleName(title);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, action);
        bar->addWidget(button);
    };
    addButton(QStringLiteral("Previous"), [this] { findNext(true); });
    addButton(QStringLiteral("Next"), [this] { findNext(false); });
    addButton(QStringLiteral("Done"), [this] { hideFindBar(); });
    m_findBar->hide();
    layout->addWidget(m_findBar);
    layout->addWidget(m_textView, 1);

    m_textView->onFind = [this] { showFindBar(); };

    m_textView->setTabChangesFocus(false);
    m_exchangedRevision = m_code.revision();
    m_exchangedCode = m_code.get();
    m_textView->setPlainText(QString::fromStdString(m_exchangedCode));
    m_highlighter = new TreeSitterHighlighter(m_textView->document(), TreeSitterGrammar::of(grammarName(language)));
    m_highlighter->setParent(this);
    m_highlighter->setDark(isDark(palette()));
    setEditable(isEditable);
    setLineWrappingEnabled(isLineWrappingEnabled);
    setFontSize(fontSize);
    m_followsView = isASCII(m_exchangedCode);
    m_shownRevision = m_textView->document()->revision();
    // Each change of the document is reported with where it is, after the highlighter (which
    // connected first) has followed it; the view's own report of a change may come before that.
    connect(m_textView->document(), &QTextDocument::contentsChange, this,
        [this](int position, int removed, int added) { documentEdited(position, removed, added); });
    m_codeWatch = m_code.observe([this] { updateFromBinding(); });
}

VorlixSourceEditor::~VorlixSourceEditor()
{
    // The view and its document go after this object's members.
    disconnect(m_textView->document(), nullptr, this, nullptr);
    disconnect(m_textView, nullptr, this, nullptr);
}

void VorlixSourceEditor::setLanguage(Language language)
{
    if (language == m_language)
        return;
    m_language = language;
    // Highlighting the whole text anew counts as an edit of the document; it is none.
    m_isUpdating = true;
    m_highlighter->setGrammar(TreeSitterGrammar::of(grammarName(language)));
    m_isUpdating = false;
    m_shownRevision = m_textView->document()->revision();
}

void VorlixSourceEditor::setEditable(bool isEditable)
{
    m_textView->setReadOnly(!isEditable);
    // Read-only text can still be selected and copied.
    m_textView->setTextInteractionFlags(isEditable ? Qt::TextEditorInteraction : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

bool VorlixSourceEditor::isEditable() const
{
    return !m_textView->isReadOnly();
}

void VorlixSourceEditor::setLineWrappingEnabled(bool isEnabled)
{
    // Switching reflows the text that is there; it is never reloaded.
    m_textView->setLineWrapMode(isEnabled ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void VorlixSourceEditor::setFontSize(std::optional<double> fontSize)
{
    const double size = fontSize.value_or(defaultFontSize);
    if (m_lastFontSize == size)
        return;
    m_lastFontSize = size;
    ++m_fontApplyCount;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    m_textView->setFont(font);
    m_textView->setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * SourceTextView::indentWidth);
}

void VorlixSourceEditor::updateFromBinding()
{
    // Typing writes the same text back through the binding; replacing it would lose the
    // cursor, the selection and the undo history. What was just written is known without
    // reading the view, and without reading the binding where it counts its changes.
    const bool isShown = m_textView->document()->revision() == m_shownRevision;
    const std::optional<std::uint64_t> revision = m_code.revision();
    if (isShown && revision && (revision == m_exchangedRevision || (m_isWriting && *revision == m_writtenRevision)))
        return;
    std::string code = m_code.get();
    if (isShown && code == m_exchangedCode) {
        m_exchangedRevision = revision;
        return;
    }
    const QString text = QString::fromStdString(code);
    if (text != plainText()) {
        m_isUpdating = true;
        m_textView->setPlainText(text);
        m_isUpdating = false;
    }
    m_shownRevision = m_textView->document()->revision();
    m_exchangedCode = std::move(code);
    m_exchangedRevision = revision;
    // ASCII is shown exactly as it is; other text may not come back byte for byte.
    m_followsView = isASCII(m_exchangedCode);
}

void VorlixSourceEditor::documentEdited(int position, int removed, int added)
{
    // The text the editor puts in itself is taken whole afterwards.
    if (m_isUpdating)
        return;
    if (m_followsView)
        m_followsView = follow(position, removed, added);
    textViewChanged();
}

bool VorlixSourceEditor::follow(int position, int removed, int added)
{
    QTextDocument* document = m_textView->document();
    const auto size = static_cast<qsizetype>(m_exchangedCode.size());
    if (position < 0 || removed < 0 || added < 0 || position + removed > size || size - removed + added != document->characterCount() - 1)
        return false;
    std::string inserted(static_cast<std::size_t>(added), '\0');
    if (added > 0) {
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        const QString text = cursor.selectedText();
        if (text.size() != added)
            return false;
        for (qsizetype i = 0; i < added; ++i) {
            char16_t character = text[i].unicode();
            if (character == QChar::ParagraphSeparator || character == QChar::LineSeparator)
                character = u'\n';
            if (character >= 0x80)
                return false;
            inserted[static_cast<std::size_t>(i)] = static_cast<char>(character);
        }
    }
    // Formats alone are reported as the text taken out and put back.
    if (removed == added && m_exchangedCode.compare(static_cast<std::size_t>(position), static_cast<std::size_t>(removed), inserted) == 0)
        return true;
    m_exchangedCode.replace(static_cast<std::size_t>(position), static_cast<std::size_t>(removed), inserted);
    return true;
}

void VorlixSourceEditor::textViewChanged()
{
    // Highlighting changes formats, which the view reports as changes too; only an edit of the
    // text moves the document's revision.
    const int revision = m_textView->document()->revision();
    if (m_isUpdating || revision == m_shownRevision)
        return;
    m_shownRevision = revision;
    if (!m_followsView)
        m_followsView = assignUTF8(m_exchangedCode, plainText());
    // The binding tells of the write at once; its revision after the write shows that it holds
    // the written text, unless something else changed it meanwhile (which was taken then).
    const std::optional<std::uint64_t> before = m_code.revision();
    m_isWriting = true;
    m_writtenRevision = before.value_or(0) + 1;
    m_code.set(m_exchangedCode);
    m_isWriting = false;
    if (const auto after = m_code.revision(); before && after && (*after == *before || *after == m_writtenRevision))
        m_exchangedRevision = after;
}

QString VorlixSourceEditor::plainText() const
{
    // The highlighter follows every edit; its copy stands for the document's while the lengths
    // agree. Either keeps no-break spaces, which the view's own plain text turns into spaces.
    const QString& followed = m_highlighter->text();
    if (followed.size() == m_textView->document()->characterCount() - 1)
        return followed;
    return TreeSitterHighlighter::plainText(*m_textView->document());
}

void VorlixSourceEditor::showFindBar()
{
    m_findBar->show();
    if (const QString selected = m_textView->textCursor().selectedText();
        !selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_findField->setText(selected);
    m_findField->setFocus(Qt::ShortcutFocusReason);
    m_findField->selectAll();
}

void VorlixSourceEditor::hideFindBar()
{
    m_findBar->hide();
    m_textView->setFocus(Qt::OtherFocusReason);
}

bool VorlixSourceEditor::isFindBarVisible() const
{
    return !m_findBar->isHidden();
}

bool VorlixSourceEditor::findNext(bool backwards)
{
    const QString needle = m_findField->text();
    if (needle.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (m_textView->find(needle, flags))
        return true;
    // Wrap around once from the other end.
    const QTextCursor saved = m_textView->textCursor();
    QTextCursor restart = saved;
    restart.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    m_textView->setTextCursor(restart);
    if (m_textView->find(needle, flags))
        return true;
    m_textView->setTextCursor(saved);
    return false;
}

void VorlixSourceEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_isUpdating = true;
        m_highlighter->setDark(isDark(palette()));
        m_isUpdating = false;
        m_shownRevision = m_textView->document()->revision();
    }
}

} // namespace vorlix
