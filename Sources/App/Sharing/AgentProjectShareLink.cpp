/*
 * Produces a project's share link for two kinds of control. The button's picker goes through
 * sharingItems(), which bypasses the kept link, while the menu entry goes through resolve(), which
 * returns the kept link or asks the controller and keeps the answer. Callbacks capture the shared
 * state and not the link object, so they still work after that object is gone.
 */
#include "App/Sharing/AgentProjectShareLink.h"

#include "App/Kit/ProjectListItem.h"
#include "App/Sharing/ShareLinkMenu.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Core/Error.h"
#include "UIShared/Controls/StandardButtons.h"

namespace vorlix {

// Copies of this object share one state, so a link kept through one copy is seen by the others.
AgentProjectShareLink::AgentProjectShareLink(
    std::optional<AgentProjectID> projectID, std::shared_ptr<AgentProjectController> controller, std::optional<QUrl> cachedURL)
    : m_state(std::make_shared<State>(State { std::move(projectID), std::move(controller), std::move(cachedURL) }))
{
}

// Static, with parameters taken by value: they live in the coroutine's frame and stay valid while
// it is suspended.
Task<std::vector<SharingServiceItem>> AgentProjectShareLink::sharingItems(
    std::optional<AgentProjectID> projectID, std::shared_ptr<AgentProjectController> controller, std::stop_token stop)
{
    if (!projectID || !controller)
        throw CancelledError();
    const auto item = ProjectListItem::agent(*projectID, *controller);
    auto made = co_await ProjectListItem::shareItem(item, nullptr, controller, std::move(stop));
    co_return std::vector<SharingServiceItem> { std::move(made) };
}

Task<QUrl> AgentProjectShareLink::resolveURL(std::stop_token stop) const
{
    return resolve(m_state, std::move(stop));
}

// Holding the state by shared_ptr keeps the cache and the controller alive across the wait, which
// a member coroutine relying on `this` would not.
Task<QUrl> AgentProjectShareLink::resolve(std::shared_ptr<State> state, std::stop_token stop)
{
    // Looked at before the project and the controller, so a link given at construction is returned
    // even without them.
    if (state->cachedURL) {
        // Returned as a copy: the task takes what it returns by moving it.
        const QUrl cached = *state->cachedURL;
        co_return cached;
    }
    if (!state->projectID || !state->controller)
        throw CancelledError();
    const QUrl link = co_await state->controller->shareProject(*state->projectID, std::move(stop));
    // Reached only on success: after a failure or cancellation nothing is kept, and the next call
    // asks the controller again.
    state->cachedURL = link;
    co_return link;
}

QString AgentProjectShareLink::previewTitle() const
{
    if (!m_state->projectID || !m_state->controller)
        return QStringLiteral("Project");
    return QString::fromStdString(m_state->controller->projectList().projectName(*m_state->projectID));
}

ShareButton* AgentProjectShareLink::makeButton(QWidget* parent, Binding<bool> isPresented, std::optional<SharingServicePicker::Edge> preferredEdge) const
{
    // The title is passed with its length, so it needs no terminating null. A click just sets the
    // binding; the picker made below shares it and supplies the items.
    auto* button = new ShareButton(QString::fromUtf8(ShareLinkMenu::title.data(), ShareLinkMenu::title.size()), [isPresented] { isPresented.set(true); }, parent);
    button->setEnabled(isEnabled());
    new SharingServicePicker(button, std::move(isPresented), preferredEdge, [state = m_state] {
        return sharingItems(state->projectID, state->controller);
    });
    return button;
}

MenuItem AgentProjectShareLink::menuItem(std::string_view id, bool enabled, std::function<void(const QUrl&)> openURL) const
{
    // The title and the enabled flag are fixed when the entry is made, whereas the link is
    // resolved when the callback runs.
    return ShareLinkMenu::item(id, enabled && isEnabled(), [state = m_state] { return resolve(state, {}); }, previewTitle(), std::move(openURL));
}

} // namespace vorlix
