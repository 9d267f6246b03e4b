#pragma once

#include "Foundation/Versions/SemanticVersion.h"
#include "UIShared/Bindings/Binding.h"
#include "UIShared/Bindings/StateOrBinding.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace vorlix {

// Parse errors are the same when they are about the same text.
inline bool operator==(const SemanticVersion::ParseError& a, const SemanticVersion::ParseError& b)
{
    return a.text() == b.text();
}

// A labelled one-line field that edits a version. Every text that reads as a version is
// written to the binding at once, without rewriting what is being typed; text that does not
// read leaves the version as it was and sets the parse error to that text. Return, or a change
// of the version from elsewhere, puts the version's standard form back. The field shows no
// error itself: a caller that wants to passes a binding for it. Main thread.
class SemanticVersionField : public QWidget {
    Q_OBJECT
public:
    using ParseErrorValue = std::optional<SemanticVersion::ParseError>;

    SemanticVersionField(const QString& label, Binding<SemanticVersion> version, std::optional<QString> prompt = std::nullopt,
        std::optional<Binding<ParseErrorValue>> parseError = std::nullopt, QWidget* parent = nullptr);
    ~SemanticVersionField() override;

    QString draftText() const;
    ParseErrorValue parseError() const { return m_parseError.value(); }
    QLineEdit* textField() const { return m_field; }
    void setLabelHidden(bool hidden);

signals:
    void submitted();

private:
    void draftTextChanged(const QString& text);
    void versionChanged();
    void submit();
    void setDraftText(const QString& text);

    Binding<SemanticVersion> m_version;
    StateOrBinding<ParseErrorValue> m_parseError;
    QLabel* m_label = nullptr;
    QLineEdit* m_field = nullptr;
    ObservableSubscription m_versionWatch;
};

} // namespace vorlix
