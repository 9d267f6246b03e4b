/*
 * Lays out a setup step as a rounded panel with an optional explanatory footer, and offers helpers
 * for the footer text and title row that steps share. The constructor builds the column and the
 * panel before it hands the footer to setFooter, which relies on that layout being there. Widgets
 * passed in become children of the card through the layouts, so Qt deletes them with it. The help
 * link is a label that reports its activation to a callback.
 */
#include "App/SimulatorSetup/SimulatorSetupCard.h"

#include "UIShared/Theme/Theme.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace vorlix {

namespace {

constexpr int cardCornerRadius = 12;

} // namespace

// The rounded fill behind the step's row.
class SimulatorSetupCard::Fill : public QWidget {
public:
    // Adding the content to this layout reparents it to the panel, even if it came without a
    // parent.
    explicit Fill(QWidget* content, QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);
        layout->setSpacing(Theme::wide);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cardCornerRadius, cardCornerRadius);
        painter.fillPath(path, Theme::current().color(Theme::Role::Quaternary));
    }
};

SimulatorSetupCard::SimulatorSetupCard(QWidget* content, QWidget* footer, QWidget* parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("setup-card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new Fill(content, this));
    // Must come after the panel is added, so that the footer lands beneath it.
    setFooter(footer);
}

void SimulatorSetupCard::setFooter(QWidget* footer)
{
    // Passing the current footer again must stop here, or it would be scheduled for deletion while
    // still in use. Null over null also ends here.
    if (footer == m_footer)
        return;
    // Deletion waits for the event loop, so a footer can be replaced from within one of its own
    // signals.
    if (m_footer)
        m_footer->deleteLater();
    m_footer = footer;
    if (!footer)
        return;
    footer->setObjectName(QStringLiteral("setup-card-footer"));
    footer->setContentsMargins(Theme::standard, Theme::tight, Theme::standard, Theme::tight);
    // The cast holds because the constructor installs a QVBoxLayout; changing that layout's type
    // means changing this line too.
    static_cast<QVBoxLayout*>(layout())->addWidget(footer);
}

QLabel* SimulatorSetupCard::footerText(const QString& text, QWidget* parent)
{
    // Without a parent the label belongs to the caller until it is added to a layout, as setFooter
    // does.
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    const Theme theme = Theme::current();
    label->setFont(theme.font(Theme::TypeSize::Footnote));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    label->setPalette(palette);
    return label;
}

QWidget* SimulatorSetupCard::titleRow(const QString& title, QWidget* button, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::wide);
    auto* label = new QLabel(title, row);
    label->setObjectName(QStringLiteral("setup-step-title"));
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    // The stretch takes the spare width, which keeps the title at the start and the button at the
    // end.
    layout->addStretch(1);
    layout->addWidget(button);
    return row;
}

SetupHelpLink::SetupHelpLink(std::function<void()> open, QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("setup-help-link"));
    setAccessibleName(QStringLiteral("Having trouble?"));
    // The target "help" is a mere marker: QLabel emits linkActivated unless told to open links
    // itself, and the handler ignores the string it receives.
    setText(QStringLiteral("<a href=\"help\">Having trouble?</a>"));
    setTextFormat(Qt::RichText);
    // Keyboard access is asked for along with the mouse, so the link can be focused and activated
    // without a pointer.
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFont(Theme::current().font(Theme::TypeSize::Callout));
    setContentsMargins(Theme::standard, Theme::compact, Theme::standard, 0);
    connect(this, &QLabel::linkActivated, this, [open = std::move(open)](const QString&) { open(); });
}

} // namespace vorlix
