// The new-project screen's first send over the real send pipeline, with a server that refuses
// to create the project.
#include "App/NewProject/NewProjectView.h"
#include "App/SendRig.h"
#include "App/State/AppStateManager.h"
#include "Base/Settings/UserDefaults.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::SendRig;
using test::settle;
using test::spinUntil;

TEST(NewProjectScreen, AFailedCreationKeepsTheScreenAndItsSelections)
{
    SendRig rig;
    rig.refusingCreation = true;
    AppStateManager app { UserDefaults::makeInMemory() };
    Observable<OpenProject> project { OpenProject::makeNew(ProjectSource::agent) };
    // The view borrows the project and the app state, so both are declared before it and destroyed
    // after it.
    NewProjectView view(Binding<OpenProject>::of(project), InputField::Services { rig.manager, &app, rig.session.get() });
    view.resize(NewProjectView::minimumScreenSize);
    view.show();
    auto* picker = view.platformPicker();
    // The iPhone chip is on at first, so these two clicks turn the watch on and the iPhone off.
    // The flags read iPhone, iPad, this machine, Watch, which makes the result (false, false,
    // false, true).
    QTest::mouseClick(picker->chip(NewProjectPlatformChoice::watch), Qt::LeftButton);
    QTest::mouseClick(picker->chip(NewProjectPlatformChoice::iPhone), Qt::LeftButton);
    auto entry = rig.manager->state(project.value());
    const SupportedPlatforms chosen(false, false, false, true);
    ASSERT_EQ(entry->newProjectPlatforms.value(), chosen);

    QTest::keyClicks(view.composer()->editor(), "A step counter");
    QTest::keyClick(view.composer()->editor(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return rig.sent<AppServerClientMessage::CreateProject>().size() == 1; }));
    EXPECT_EQ(rig.sent<AppServerClientMessage::CreateProject>()[0].platforms, chosen) << "Apple Watch alone is a watch-only project";
    ASSERT_TRUE(spinUntil([&] { return entry->messageSendState.value() == MessageSendState::idle; }));
    // Lets whatever the refusal queued run before the checks that nothing changed.
    settle();
    EXPECT_EQ(project.value(), OpenProject::makeNew(ProjectSource::agent)) << "the window stays on the screen";
    EXPECT_EQ(rig.manager->state(project.value()), entry);
    EXPECT_EQ(entry->newProjectPlatforms.value(), chosen);
    EXPECT_TRUE(picker->chip(NewProjectPlatformChoice::watch)->isSelected());
    EXPECT_FALSE(picker->chip(NewProjectPlatformChoice::iPhone)->isSelected());

    // Every chip off: the send asks for an iPhone project.
    rig.refusingCreation = false;
    // Turns off the one chip still on. The entry then holds no platform, and the fallback to
    // iPhone appears in the request alone, as (true, false, false, false).
    QTest::mouseClick(picker->chip(NewProjectPlatformChoice::watch), Qt::LeftButton);
    EXPECT_FALSE(entry->newProjectPlatforms.value().hasAnyPlatform());
    // Gives the second send its text whether or not the refused one left it in the composer.
    if (entry->message.value().empty())
        entry->message.set("A step counter");
    view.composer()->sendIfPossible();
    // The refused request stays in the list, so the new one is the second, at index 1.
    ASSERT_TRUE(spinUntil([&] { return rig.sent<AppServerClientMessage::CreateProject>().size() == 2; }));
    EXPECT_EQ(rig.sent<AppServerClientMessage::CreateProject>()[1].platforms, SupportedPlatforms(true, false, false, false));
    ASSERT_TRUE(spinUntil([&] { return !project.value().newSource(); }));
}

} // namespace
} // namespace vorlix
