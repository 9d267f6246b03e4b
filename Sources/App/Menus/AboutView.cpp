#include "App/Menus/AboutView.h"

#include "AI/ClaudeCode/ClaudeCodeAuth.h"
#include "Base/Async/Race.h"
#include "Service/Environment/AppInfo.h"
#include "Foundation/Utilities/BundleResources.h"
#include "Transcript/Cells/TranscriptLinkOpener.h"
#include "App/Menus/MenuCommands.h"
#include "UIShared/Theme/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// The program answers within the limit or is stopped (its process killed) and counts as silent.
Task<std::optional<std::string>> shippedClaudeVersion(std::stop_token stop)
{
    try {
        co_return co_await withTimeout(
            AboutView::agentVersionLimit, [](std::stop_token inner) { return AgentAuth::claudeCodeVersion(std::move(inner)); }, stop);
    } catch (const TimeoutError&) {
        co_return std::nullopt;
    }
}

QLabel* textLabel(const QString& text, QPalette::ColorRole, QColor color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(text);
    return label;
}

} // namespace

AboutView::AboutView(AgentVersion agentVersion, QWidget* parent)
    : QWidget(parent), m_agentVersion(agentVersion ? std::move(agentVersion) : AgentVersion(&shippedClaudeVersion))
{
    const Theme theme(palette());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Theme::wide, Theme::wide, Theme::wide, Theme::wide);
    column->setAlignment(Qt::AlignHCenter);

    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(128, 128));
    icon->setFixedSize(128, 128);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(QStringLiteral("Vorlix icon"));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* name = textLabel(QStringLiteral("Vorlix"), QPalette::WindowText, theme.color(Theme::Role::Text), this);
    QFont nameFont = font();
    nameFont.setPointSize(18);
    nameFont.setWeight(QFont::Normal);
    name->setFont(nameFont);
    column->addWidget(name);
    column->addSpacing(Theme::wide);

    m_version = textLabel(QStringLiteral("Version ") + QString::fromStdString(appVersionDescription()), QPalette::WindowText,
        theme.color(Theme::Role::SecondaryText), this);
    column->addWidget(m_version);
    m_agent = textLabel(QString(), QPalette::WindowText, theme.color(Theme::Role::Quaternary), this);
    m_agent->setVisible(false);
    column->addWidget(m_agent);
    column->addSpacing(Theme::wide);

    m_acknowledgements = new QPushButton(QStringLiteral("Acknowledgements"), this);
    m_acknowledgements->setAccessibleName(QStringLiteral("Acknowledgements"));
    connect(m_acknowledgements, &QPushButton::clicked, this, [] { openAcknowledgements(); });
    column->addWidget(m_acknowledgements, 0, Qt::AlignHCenter);

    // A strut, not a minimum width: the window takes its content's size, which this holds up.
    column->addStrut(minimumWidth);
    setAccessibleName(QStringLiteral("About Vorlix"));
}

AboutView::~AboutView() = default;

void AboutView::openAcknowledgements()
{
    if (const auto file = BundleResources::url("Acknowledgements", "txt"))
        TranscriptLinkOpener::openLocalFile(*file);
}

void AboutView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asked again at every showing; the answer of an earlier showing is not kept.
    setClaudeVersion(std::nullopt);
    m_query = std::make_unique<TaskHandle>(this, [this](std::stop_token stop) -> Task<> {
        auto query = m_agentVersion;
        auto version = co_await query(stop);
        setClaudeVersion(std::move(version));
    });
}

void AboutView::hideEvent(QHideEvent* event)
{
    m_query.reset();
    QWidget::hideEvent(event);
}

void AboutView::setClaudeVersion(std::optional<std::string> version)
{
    m_claudeVersion = std::move(version);
    m_agent->setVisible(m_claudeVersion.has_value());
    const QString text = m_claudeVersion ? QStringLiteral("Claude Agent ") + QString::fromStdString(*m_claudeVersion) : QString();
    m_agent->setText(text);
    m_agent->setAccessibleName(text);
}

std::unique_ptr<QWidget> makeAboutWindow()
{
    auto window = std::make_unique<AboutView>();
    // A title and a close button: the window is never minimized, and its size is its content's.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    // A window of its content's size shows no menu bar: the menus would be cut off at its edge.
    window->setProperty(MenuCommands::withoutMenuBarProperty, true);
    // Closed with Escape, as a desktop's about box is, and with the keys File ▸ Close has in the
    // other windows.
    for (const QKeySequence& keys : { QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close) }) {
        auto* shortcut = new QShortcut(keys, window.get());
        QObject::connect(shortcut, &QShortcut::activated, window.get(), &QWidget::close);
    }
    return window;
}

} // namespace vorlix
