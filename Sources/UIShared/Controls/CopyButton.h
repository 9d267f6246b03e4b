#pragma once

#include <QPushButton>

#include <memory>
#include <optional>
#include <vector>

namespace vorlix {

// (Clock stays declared only: moc cannot read the concepts its header pulls in.)
class Clock;

// A borderless text button that puts its text on the clipboard and says so for two seconds:
// "Copy" becomes "Copied" (each followed by the suffix, when there is one). It keeps the width
// of the longer title so it never changes size. Each press starts its own two seconds. Main
// thread.
class CopyButton : public QPushButton {
    Q_OBJECT
public:
    CopyButton(QString text, std::optional<QString> suffix, Qt::Alignment alignment = Qt::AlignCenter, QWidget* parent = nullptr);
    CopyButton(QString text, std::optional<QString> suffix, Qt::Alignment alignment, QWidget* parent, Clock& clock);
    ~CopyButton() override;

    bool isCopied() const { return m_isCopied; }
    QString copyTitle() const;
    QString copiedTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void copy();
    void setCopied(bool copied);

    QString m_text;
    std::optional<QString> m_suffix;
    Qt::Alignment m_alignment;
    Clock& m_clock;
    bool m_isCopied = false;
    std::vector<std::shared_ptr<void>> m_alarms; // Clock::Alarm, dropped with the button
};

} // namespace vorlix
