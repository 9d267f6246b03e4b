#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace vorlix {

// A download's progress ring that cancels it on a click: the ring shows the fraction (spins
// while there is none), and under the pointer gives way to a cross.
class CancelableProgressView : public QAbstractButton {
public:
    explicit CancelableProgressView(std::function<void()> onCancel, QWidget* parent = nullptr);

    // Absent: indeterminate.
    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return m_progress; }
    bool isHovering() const { return m_isHovering; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    std::optional<double> m_progress;
    bool m_isHovering = false;
    int m_spinTimer = 0;
    int m_spinAngle = 0;
};

// A row saying why there is nothing to download, with "Try Again".
class DownloadRuntimeRetryView : public QWidget {
public:
    DownloadRuntimeRetryView(const QString& title, const QString& systemImage, std::function<void()> action, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const QString& systemImage() const { return m_systemImage; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }

private:
    QString m_title;
    QString m_systemImage;
    QPushButton* m_tryAgain;
};

} // namespace vorlix
