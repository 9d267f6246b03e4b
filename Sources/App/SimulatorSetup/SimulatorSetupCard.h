#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>

namespace vorlix {

// One setup step as a card: its row on a rounded fill, and under it, when given, the line
// that explains the step, set in with the text of the card.
class SimulatorSetupCard : public QWidget {
public:
    SimulatorSetupCard(QWidget* content, QWidget* footer, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QWidget* footer() const { return m_footer; }
    // Replaces the footer; null for none.
    void setFooter(QWidget* footer);

    // A footer of plain text in the footer's look.
    static QLabel* footerText(const QString& text, QWidget* parent = nullptr);
    // The row the simple steps share: the title, a flexible space and the button at the end.
    static QWidget* titleRow(const QString& title, QWidget* button, QWidget* parent = nullptr);

private:
    class Fill;

    QWidget* m_content;
    QWidget* m_footer = nullptr;
};

// "Having trouble?": opens the help page for simulator setup.
class SetupHelpLink : public QLabel {
public:
    explicit SetupHelpLink(std::function<void()> open, QWidget* parent = nullptr);
};

} // namespace vorlix
