#include "App/Transcript/AgentPopoverContent.h"

#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

bool showsText(const QWidget& widget, const QString& text)
{
    for (const auto* label : widget.findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

TEST(AgentPopoverContent, WithoutAProjectItOnlyExplains)
{
    AgentPopoverContent popover(std::nullopt);
    EXPECT_FALSE(popover.agentSwitch());
    EXPECT_TRUE(popover.findChildren<QCheckBox*>().isEmpty());
    EXPECT_TRUE(showsText(popover, "Vorlix Agent"));
    EXPECT_TRUE(showsText(popover, "Note: Agent projects are currently only available in Vorlix on a computer like this one."));
    // It runs on Linux: the machine it speaks of is this computer, not a Mac.
    for (const auto* label : popover.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QRegularExpression(QStringLiteral("\\bMac\\b")))) << label->text().toStdString();
    EXPECT_EQ(popover.width(), 320);
}

TEST(AgentPopoverContent, TheSwitchReadsTheProjectsKindAndWritesANewProject)
{
    const struct {
        const char* name;
        OpenProject project;
        bool on;
    } cases[] = {
        { "an existing classic project", OpenProject::existing(ProjectReference(ClassicProjectID("c"))), false },
        { "an existing agent project", OpenProject::existing(ProjectReference(AgentProjectID("a"))), true },
        { "a remote project", OpenProject::existing(ProjectReference(ProjectReference::Remote { AgentProjectID("r"), ServerIdentity(ServerIdentity::Bonjour { "mac" }) })), true },
        { "a new agent window", OpenProject::makeNew(ProjectSource::agent), true },
        { "a new classic window", OpenProject::makeNew(ProjectSource::classic), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Observable<OpenProject> project { c.project };
        AgentPopoverContent popover(Binding<OpenProject>::of(project));
        ASSERT_TRUE(popover.agentSwitch());
        EXPECT_TRUE(popover.agentSwitch()->text().isEmpty()) << "its label is hidden";
        EXPECT_EQ(popover.agentSwitch()->isChecked(), c.on);
        popover.agentSwitch()->click();
        EXPECT_EQ(project.value(), OpenProject::makeNew(c.on ? ProjectSource::classic : ProjectSource::agent));
        EXPECT_EQ(popover.agentSwitch()->isChecked(), !c.on);
    }
}

} // namespace
} // namespace vorlix
