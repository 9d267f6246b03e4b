/*
 * Checks that connection views of one classic project share a single counted stream, which the
 * project state manager keeps until the last view hides or is destroyed. HeldView records each
 * stream its view's content is built with, so last() tells what the content has now, while held()
 * reads the manager's own count for comparison. A stream is taken only once queued events run, so
 * drainEvents() must follow show() or setProjectID(); giving one back shows at once.
 */
#include "App/ClassicSendRig.h"

#include "App/Shell/ProjectConnectionView.h"
#include "Client/Streams/EditorSocketConnection.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::ClassicSendRig;
using test::drainEvents;

// A connection view whose content records each stream it is built with.
struct HeldView {
    std::vector<std::shared_ptr<EditorSocketConnection>> given;
    std::unique_ptr<ProjectConnectionView> view;

    // The content callback captures this, so a HeldView must stay where it was built. The view is
    // declared after the list it writes to, and so is destroyed before it.
    HeldView(ClassicSendRig& rig, std::optional<ClassicProjectID> projectID)
    {
        view = std::make_unique<ProjectConnectionView>(
            std::move(projectID),
            [this](std::shared_ptr<EditorSocketConnection> stream) {
                given.push_back(stream);
                return std::make_unique<QLabel>(stream ? QStringLiteral("held") : QStringLiteral("none"));
            },
            rig.manager, rig.session.get());
    }
    // Null both before the content is first built and when it was last built without a stream.
    std::shared_ptr<EditorSocketConnection> last() const { return given.empty() ? nullptr : given.back(); }
};

std::optional<ProjectState::RetainedSocketConnection> held(ClassicSendRig& rig, const std::string& id)
{
    return rig.manager->state(OpenProject::existing(ProjectReference(ClassicProjectID(id))))->socketConnection.value();
}

TEST(ProjectConnectionView, ViewsOfOneProjectShareItsStreamUntilTheLastOneGoes)
{
    ClassicSendRig rig;
    const Console::Capture quiet;
    HeldView first(rig, ClassicProjectID("p1"));
    HeldView second(rig, ClassicProjectID("p1"));
    first.view->show();
    second.view->show();
    drainEvents();
    ASSERT_TRUE(first.last());
    EXPECT_EQ(first.last(), second.last());
    EXPECT_EQ(first.view->socketConnection(), first.last());
    ASSERT_TRUE(held(rig, "p1"));
    EXPECT_EQ(held(rig, "p1")->count, 2);

    first.view->hide();
    EXPECT_EQ(first.last(), nullptr);
    ASSERT_TRUE(held(rig, "p1"));
    EXPECT_EQ(held(rig, "p1")->count, 1);
    EXPECT_TRUE(second.last()->shouldBeConnected().value());

    const auto stream = second.last();
    // Destroying a view that is still shown gives back its hold as hiding does: the count of 1
    // becomes no entry at all, and the stream stops wanting a connection.
    second.view.reset();
    EXPECT_FALSE(held(rig, "p1"));
    EXPECT_FALSE(stream->shouldBeConnected().value());
}

TEST(ProjectConnectionView, WithoutAProjectNothingIsHeldAndAChangeGivesNoneFirst)
{
    ClassicSendRig rig;
    const Console::Capture quiet;
    HeldView view(rig, std::nullopt);
    view.view->show();
    drainEvents();
    EXPECT_EQ(view.last(), nullptr);
    EXPECT_TRUE(rig.manager->entries().empty());

    view.view->setProjectID(ClassicProjectID("p1"));
    EXPECT_EQ(view.last(), nullptr) << "before the stream is held, the content gets none";
    drainEvents();
    ASSERT_TRUE(view.last());
    EXPECT_EQ(view.last()->projectID(), ClassicProjectID("p1"));

    view.view->setProjectID(ClassicProjectID("p2"));
    EXPECT_EQ(view.last(), nullptr);
    EXPECT_FALSE(held(rig, "p1")) << "the old project's stream is given back at once";
    drainEvents();
    ASSERT_TRUE(view.last());
    EXPECT_EQ(view.last()->projectID(), ClassicProjectID("p2"));
    view.view.reset();
    EXPECT_FALSE(held(rig, "p2"));
}

} // namespace
} // namespace vorlix
