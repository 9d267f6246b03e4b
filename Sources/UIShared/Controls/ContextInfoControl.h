#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vorlix {

// How much of the agent's context window the last message used, as a fraction: 0 is empty, 1
// full. The comfortable range ends at 0.8; anything above it, or not a number, is high.
struct ContextUsage {
    static constexpr double highThreshold = 0.8;

    static bool isHigh(double amount) { return !(amount <= highThreshold); }
    // The fraction in the current locale's percent form, in whole percents (ties to even).
    static QString percentText(double amount);
    // "You’re using about 45% of the available context. …"
    static QString usageSummary(double amount);
};

// A ring of `progress` (0 to 1) over its track, starting at twelve o'clock and growing
// clockwise. The arc takes the colour it is given, the track the tertiary one.
class ProgressRingImage final : public QWidget {
public:
    ProgressRingImage(double progress, qreal lineWidth, QWidget* parent = nullptr);
    void setProgress(double progress);
    void setArcColor(std::optional<QColor> color);
    double progress() const { return m_progress; }
    const std::optional<QColor>& arcColor() const { return m_arcColor; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_progress;
    qreal m_lineWidth;
    std::optional<QColor> m_arcColor;
};

// The small control beside the message field: the "Clear Context" pill while the next message
// starts afresh (pressing it withdraws that), else the ring of the last message's usage, which
// opens its explanation; nothing without a known usage. It keeps no state: the composer hands
// it its values and reacts to its calls. Main thread.
class ContextInfoControl final : public QWidget {
public:
    static constexpr int side = 20;

    ContextInfoControl(std::function<void(bool)> setNextMessageWillStartNewConversation, std::function<void()> showContextInfo,
        QWidget* parent = nullptr);

    void setValues(std::optional<double> amountUsedInLastMessage, bool nextMessageWillStartNewConversation);

    // Only one of them is shown at a time; neither when there is nothing to say.
    QPushButton* clearPill() const { return m_pill; }
    QAbstractButton* ringButton() const { return m_ringButton; }
    ProgressRingImage* ring() const { return m_ring; }

private:
    std::function<void(bool)> m_setNextMessageWillStartNewConversation;
    std::function<void()> m_showContextInfo;
    QPushButton* m_pill;
    QAbstractButton* m_ringButton;
    ProgressRingImage* m_ring;
};

// The explanation of the ring, 320 points wide: what it means, how much is used and a button
// that clears the context for the next message. Main thread.
class ContextInfoView final : public QWidget {
public:
    static constexpr int spacing = 8;
    static constexpr int ringSize = 64;
    static constexpr int ringLineWidth = 6;
    static constexpr int heroFontSize = 20;
    static constexpr int fixedWidth = 320;

    // `dismiss` closes whatever presents the view; the clear button calls it before `onClear`.
    ContextInfoView(double usageAmount, std::function<void()> onClear, std::function<void()> dismiss, QWidget* parent = nullptr);

    ProgressRingImage* ring() const { return m_ring; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* summaryLabel() const { return m_summary; }
    QPushButton* clearButton() const { return m_clear; }

private:
    ProgressRingImage* m_ring;
    QLabel* m_percent;
    QLabel* m_summary;
    QPushButton* m_clear;
};

// The shorter explanation shown where older messages are summarised on their own; it has no
// button.
class AutoCompactingContextInfoView final : public QWidget {
public:
    explicit AutoCompactingContextInfoView(double usageAmount, QWidget* parent = nullptr);
    QLabel* usedLabel() const { return m_used; }

private:
    QLabel* m_used;
};

} // namespace vorlix
