#pragma once

#include "App/Kit/MenuItem.h"
#include "Base/Async/Task.h"
#include "Service/Records/Identifiers.h"
#include "UIShared/Bindings/Binding.h"
#include "UIShared/Controls/SharingServicePicker.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vorlix {

class AgentProjectController;
class ShareButton;

// "Share Copy…" for an agent project, this machine's or another's: the link comes from the
// project's controller when the user shares, never before. As a menu entry it keeps the first
// link it got and gives it again; with the share menu of its button it asks anew every time.
// Disabled without a project. Main thread.
class AgentProjectShareLink {
public:
    AgentProjectShareLink(std::optional<AgentProjectID> projectID, std::shared_ptr<AgentProjectController> controller,
        std::optional<QUrl> cachedURL = std::nullopt);

    bool isEnabled() const { return m_state->projectID.has_value(); }
    const std::optional<QUrl>& cachedURL() const { return m_state->cachedURL; }

    // The share menu's one item: a fresh link, titled with the project's name and shown with
    // its icon. Without a project, a cancellation; the controller's failure as it is.
    static Task<std::vector<SharingServiceItem>> sharingItems(
        std::optional<AgentProjectID> projectID, std::shared_ptr<AgentProjectController> controller, std::stop_token stop = {});
    // The link of an export: the kept one, else the controller's, kept from then on.
    Task<QUrl> resolveURL(std::stop_token stop = {}) const;
    // What a share of the link is titled: the project's name, or "Project" without one.
    QString previewTitle() const;

    // The button whose share menu opens while `isPresented` is set, at `preferredEdge`.
    ShareButton* makeButton(QWidget* parent, Binding<bool> isPresented, std::optional<SharingServicePicker::Edge> preferredEdge) const;
    // The menu-bar form.
    MenuItem menuItem(std::string_view id, bool enabled, std::function<void(const QUrl&)> openURL) const;

private:
    struct State {
        std::optional<AgentProjectID> projectID;
        std::shared_ptr<AgentProjectController> controller;
        std::optional<QUrl> cachedURL;
    };
    static Task<QUrl> resolve(std::shared_ptr<State> state, std::stop_token stop);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
