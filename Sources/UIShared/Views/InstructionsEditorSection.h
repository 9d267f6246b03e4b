#pragma once

#include "UIShared/Bindings/Binding.h"

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vorlix {

// Whose custom instructions are edited: every project's or one project's.
enum class InstructionsType { global, project };

// The form section for the user's custom instructions: a title and a description above, a
// multi-line editor with an example shown while it is empty, a warning once the text is long,
// and a "Save" button when the caller gives a save action. The text is the caller's. Main
// thread.
class InstructionsEditorSection : public QWidget {
    Q_OBJECT
public:
    // From this many user-perceived characters on the text is called long.
    static constexpr qsizetype longTextThreshold = 40'000;

    InstructionsEditorSection(
        InstructionsType type, Binding<std::string> instructions, std::function<void()> save = {}, QWidget* parent = nullptr);
    ~InstructionsEditorSection() override;

    static QString description(InstructionsType type);
    static QString placeholder(InstructionsType type);
    // User-perceived characters: an emoji with its modifiers counts once.
    static qsizetype characterCount(const QString& text);

    QPlainTextEdit* editor() const { return m_editor; }
    // The fixed example over an empty editor; shown only while the text is empty.
    QPlainTextEdit* placeholderEditor() const { return m_placeholder; }
    QWidget* warning() const { return m_warning; }
    QLabel* warningCount() const { return m_count; }
    // None without a save action.
    QPushButton* saveButton() const { return m_save; }

signals:
    // Return with Ctrl (or Cmd) in the editor: the text is submitted.
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    Binding<std::string> m_instructions;
    ObservableSubscription m_subscription;
    QPlainTextEdit* m_editor;
    QPlainTextEdit* m_placeholder;
    QWidget* m_warning;
    QLabel* m_count;
    QPushButton* m_save = nullptr;
    bool m_applying = false;
};

} // namespace vorlix
