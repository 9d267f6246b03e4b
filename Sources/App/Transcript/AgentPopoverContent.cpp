/*
 * Builds a fixed-width popup of explanatory text, with a switch in its heading when a project
 * binding is given. A toggle by the user writes a new project to the binding, and a change of the
 * binding runs refresh(), which sets the switch from the binding with its signals blocked, so the
 * round ends there.
 */
#include "App/Transcript/AgentPopoverContent.h"

#include "UIShared/Theme/Theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vorlix {

namespace {

QLabel* paragraph(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The popup's width is fixed, so longer text has to wrap.
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

} // namespace

AgentPopoverContent::AgentPopoverContent(std::optional<Binding<OpenProject>> project, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_project(std::move(project))
{
    setFixedWidth(popoverWidth);
    const Theme theme(palette());
    const QFont callout = theme.font(Theme::TypeSize::Callout);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->setContentsMargins(Theme::standard, Theme::standard, Theme::standard, Theme::standard);

    auto* heading = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Vorlix Agent"), this);
    QFont headline = theme.font(Theme::TypeSize::Body);
    headline.setBold(true);
    title->setFont(headline);
    heading->addWidget(title, 0, Qt::AlignVCenter);
    if (m_project) {
        // The stretch pushes the switch to the far end of the heading.
        heading->addStretch(1);
        // The switch's label is hidden: the heading says what it turns on.
        m_switch = new QCheckBox(this);
        m_switch->setAccessibleName(QStringLiteral("Vorlix Agent"));
        heading->addWidget(m_switch, 0, Qt::AlignVCenter);
        // The toggled signal also fires when code changes the check state, not just on a click,
        // which is why refresh() blocks it.
        connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
            m_project->set(OpenProject::makeNew(on ? ProjectSource::agent : ProjectSource::classic));
        });
        m_projectWatch = m_project->observe([this] { refresh(); });
    }
    column->addLayout(heading);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    column->addWidget(paragraph(QStringLiteral("Agent projects are as simple to use as Classic projects, but under the hood they're powered by the "
                                               "same professional-grade development stack we use to build Vorlix itself."),
        callout, this));
    const QStringList bullets {
        QStringLiteral("Claude Code or Codex running on this computer, with the ability to build your project, inspect errors, and search documentation "
                       "autonomously"),
        QStringLiteral("Multi-file projects, with support for editing project configuration, Info.plist, entitlements, and capabilities"),
        QStringLiteral("Git-backed version history, so you can browse and restore previous versions of your project with confidence"),
    };
    for (const QString& text : bullets) {
        auto* row = new QHBoxLayout();
        row->setSpacing(4);
        auto* bullet = paragraph(QStringLiteral("\u2022"), callout, this);
        auto* body = paragraph(text, callout, this);
        for (QLabel* label : { bullet, body })
            label->setForegroundRole(QPalette::PlaceholderText);
        // The bullet keeps its natural width and the text takes the rest. Aligned to the top, the
        // bullet stays beside the first line of a text that wraps.
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(body, 1);
        column->addLayout(row);
    }
    column->addWidget(paragraph(QStringLiteral("Note: Agent projects are currently only available in Vorlix on a computer like this one."), callout, this));
    // Gives the switch its first state, as the observer reports only later changes.
    refresh();
}

bool AgentPopoverContent::isAgentProject(const OpenProject& project)
{
    // A project not created yet is judged by the source it was started with. One that exists
    // counts as an agent project when it has an agent project ID.
    if (const auto* source = project.newSource())
        return *source == ProjectSource::agent;
    return project.agentProjectID().has_value();
}

void AgentPopoverContent::refresh()
{
    if (!m_switch)
        return;
    // Without the blocker, opening an existing agent project would turn the switch from off to on,
    // emit toggled, and have the handler replace that project in the binding with a new one.
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(isAgentProject(m_project->get()));
}

} // namespace vorlix
