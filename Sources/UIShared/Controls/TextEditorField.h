#pragma once

#include "UIShared/Bindings/StateOrBinding.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace vorlix {

// A selection in an editor, as the cursor's anchor and position (in characters).
struct TextSelection {
    int anchor = 0;
    int position = 0;
    bool operator==(const TextSelection&) const = default;
};

// A multi-line editor with a prompt shown while the text is empty, for free-text fields of
// forms. The prompt lies where the first character goes and lets clicks through to the editor.
// Its font is the field's (the caller's, or the body font). The selection is the field's own
// unless the caller hands in a binding. Main thread.
class TextEditorField : public QWidget {
    Q_OBJECT
public:
    TextEditorField(Binding<std::string> text, std::optional<Binding<std::optional<TextSelection>>> selection, std::optional<QString> prompt, QWidget* parent = nullptr);
    ~TextEditorField() override;

    StateOrBinding<std::optional<TextSelection>>& selection() { return m_selection; }
    QPlainTextEdit* editor() const { return m_editor; }
    QLabel* promptLabel() const { return m_prompt; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshText();
    void refreshSelection();
    void placePrompt();

    Binding<std::string> m_text;
    StateOrBinding<std::optional<TextSelection>> m_selection;
    ObservableSubscription m_textSubscription;
    QPlainTextEdit* m_editor;
    QLabel* m_prompt;
    bool m_applying = false;
};

} // namespace vorlix
