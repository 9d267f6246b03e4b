#pragma once

#include <QLabel>

namespace vorlix {

// A warning line: a yellow warning symbol, a space and the message, across the full width and
// aligned to the trailing edge. Main thread.
class InlineWarningText : public QLabel {
    Q_OBJECT
public:
    explicit InlineWarningText(const QString& message, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    const QString& message() const { return m_message; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    QString m_message;
};

} // namespace vorlix
