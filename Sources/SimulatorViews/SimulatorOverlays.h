#pragma once

#include "Simulator/Models/SimulatorLoadingInfo.h"

#include <QFont>
#include <QWidget>

class QLabel;

namespace vorlix {

// States over the simulator's screen that something went wrong: the message as given, and what
// the caller adds below it (the canvas's feedback button).
class SimulatorErrorOverlay final : public QWidget {
public:
    static constexpr int maximumMessageLines = 5;

    SimulatorErrorOverlay(std::string message, QWidget* content, QWidget* parent = nullptr);

    const std::string& message() const { return m_message; }
    QWidget* content() const { return m_content; }
    // The message as shown: cut in the middle, with an ellipsis, when it would take more lines.
    QString shownMessage() const;

    // The text, wrapped at `width` in `font`, cut in its middle until it takes at most `lines`.
    static QString middleTruncated(const QString& text, const QFont& font, int width, int lines);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMessage();

    std::string m_message;
    QWidget* m_content = nullptr;
    QLabel* m_messageLabel = nullptr;
};

// What is being prepared, under a small busy indicator. The description's line is always laid out,
// invisible when there is none, so one appearing later moves nothing.
class SimulatorLoadingOverlay final : public QWidget {
public:
    explicit SimulatorLoadingOverlay(SimulatorLoadingInfo loadingInfo, QWidget* parent = nullptr);

    const SimulatorLoadingInfo& loadingInfo() const { return m_loadingInfo; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    bool isDescriptionVisible() const;

private:
    SimulatorLoadingInfo m_loadingInfo;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};

} // namespace vorlix
