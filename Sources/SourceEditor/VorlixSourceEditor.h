#pragma once

#include "UIShared/Bindings/Binding.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLineEdit;

namespace vorlix {

class SourceTextView;
class TreeSitterHighlighter;

// A self-contained source editor: the text two-way bound to its caller, highlighted by
// tree-sitter in one of five languages, with a line-number gutter, a find bar (Ctrl-F), pair
// completion and indentation. Font size, editability and line wrapping are applied as given.
// Main thread.
class VorlixSourceEditor final : public QWidget {
    Q_OBJECT
public:
    enum class Language { swift, json, markdown, c, bash };
    static constexpr double defaultFontSize = 12;

    VorlixSourceEditor(Binding<std::string> code, Language language, bool isEditable, bool isLineWrappingEnabled,
        std::optional<double> fontSize = std::nullopt, QWidget* parent = nullptr);
    ~VorlixSourceEditor() override;

    Language language() const { return m_language; }
    void setLanguage(Language language);
    void setEditable(bool isEditable);
    bool isEditable() const;
    void setLineWrappingEnabled(bool isEnabled);
    // Absent is the default size.
    void setFontSize(std::optional<double> fontSize);
    // Shows the bound text when it differs from what the view holds; for bindings that cannot
    // tell of their changes.
    void updateFromBinding();

    void showFindBar();
    void hideFindBar();
    bool isFindBarVisible() const;
    // Selects the next (or previous) occurrence of the find bar's text, wrapping around.
    bool findNext(bool backwards = false);

    SourceTextView* textView() const { return m_textView; }
    TreeSitterHighlighter* highlighter() const { return m_highlighter; }
    QLineEdit* findField() const { return m_findField; }
    // How often fonts were set: only a change of size sets them.
    int fontApplyCount() const { return m_fontApplyCount; }
    std::optional<double> lastFontSize() const { return m_lastFontSize; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void textViewChanged();
    void documentEdited(int position, int removed, int added);
    // Applies an edit of the view to m_exchangedCode; false when it cannot follow it.
    bool follow(int position, int removed, int added);
    QString plainText() const;

    Binding<std::string> m_code;
    Language m_language;
    ObservableSubscription m_codeWatch;
    // True while the editor itself replaces the view's text, which must not be echoed back.
    bool m_isUpdating = false;
    int m_shownRevision = 0;
    // The bound text the view held at that revision, as last shown or written. While
    // m_followsView it also follows each edit of the view, so that a keystroke writes it out
    // without converting the whole text again; it does while the text is ASCII.
    std::string m_exchangedCode;
    bool m_followsView = false;
    // The binding's revision at which it held m_exchangedCode, where it counts its changes.
    std::optional<std::uint64_t> m_exchangedRevision;
    // While the editor writes the view's text, the revision that write makes.
    bool m_isWriting = false;
    std::uint64_t m_writtenRevision = 0;
    std::optional<double> m_lastFontSize;
    int m_fontApplyCount = 0;
    SourceTextView* m_textView;
    TreeSitterHighlighter* m_highlighter;
    QWidget* m_findBar;
    QLineEdit* m_findField;
};

} // namespace vorlix
