#pragma once

// The controller over the real in-process server with one listed project whose restore
// requests are recorded and not carried out (it has no repository), and whose content and
// timeline states the test sets as the server would report them.
#include "ControllerClientRig.h"

#include <string>
#include <vector>

namespace vorlix::test {

inline const AgentProject::ID historyProjectID("p1");

inline AppServerRestoreTimelineContent::Entry timelineEntry(const std::string& commit, bool isFuture = false)
{
    return AppServerRestoreTimelineContent::Entry { GitCommit::ID(commit), "Commit " + commit, Date(0), isFuture };
}

// The rig's server with its restore requests recorded and not carried out (the project has no
// repository here), the controller connected and the project listed.
struct VersionRig : ClientRig {
    VersionRig()
    {
        addProject(historyProjectID.rawValue(), named("One"));
        script = [](const AppServerClientMessage& message, const AppServer::ConnectionID&) -> std::optional<Task<>> {
            const auto name = message.handlerName();
            if (name.find("estore") != std::string::npos)
                return answerNothing();
            return std::nullopt;
        };
        start();
        EXPECT_TRUE(spinUntil([&] { return controller->projectList().state(historyProjectID) != nullptr; }));
    }

    AgentProjectState& projectState() { return *controller->projectList().state(historyProjectID); }

    // A content state as the server last reported it.
    void setContent(AppServerRestoreState restore, AppServerSendState send = AppServerSendState::idle)
    {
        auto content = std::make_shared<Subscription<ProjectContentSubscription>>(ProjectContentSubscription { historyProjectID }, SubscriptionID());
        content->updateState([&](ProjectContentSubscription::State& state) {
            state.restoreState = restore;
            state.sendState = send;
            state.currentBranchName = "main";
            state.hasReceivedSnapshot = true;
        });
        projectState().projectContentSubscription.set(content);
    }
    // A timeline subscription of this client's own making, with what the server sent, if anything.
    void setTimeline(std::optional<AppServerRestoreTimelineContent> timeline)
    {
        auto subscription = std::make_shared<Subscription<RestoreTimelineSubscription>>(RestoreTimelineSubscription { historyProjectID }, SubscriptionID());
        subscription->updateState([&](auto& state) { state.timeline = timeline; });
        projectState().restoreTimelineSubscription.set(subscription);
    }

    // The restore requests and subscription changes of the timeline that reached the server, from `from` on.
    std::vector<std::string> restoreTraffic(std::size_t from = 0)
    {
        std::vector<std::string> traffic;
        for (std::size_t i = from; i < received.size(); ++i) {
            const auto& message = received[i].message;
            if (const auto* start = std::get_if<AppServerClientMessage::StartRestorePreview>(&message.value))
                traffic.push_back("preview " + start->commitID.stringValue());
            else if (std::holds_alternative<AppServerClientMessage::CancelRestorePreview>(message.value))
                traffic.push_back("cancel");
            else if (std::holds_alternative<AppServerClientMessage::ApplyRestore>(message.value))
                traffic.push_back("apply");
            else if (const auto subscribe = subscribeRequest(message); subscribe && subscribe->kind == "restoreTimeline")
                traffic.push_back("subscribe " + subscribe->subscriptionID.rawValue);
            else if (const auto* unsubscribe = std::get_if<AppServerClientMessage::UnsubscribeResource>(&message.value))
                traffic.push_back("unsubscribe " + unsubscribe->subscriptionID.rawValue);
        }
        return traffic;
    }
};

inline const AppServerRestoreTimelineContent threeVersions { { timelineEntry("c3", true), timelineEntry("c2"), timelineEntry("c1") }, GitCommit::ID("c2"), false };

} // namespace vorlix::test
