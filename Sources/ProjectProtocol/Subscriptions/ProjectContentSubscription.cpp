/*
 * Applies the server's messages to the state of one project's content. A snapshot replaces the
 * content, a batch of file deltas edits the file list in place, and each other message replaces
 * one field. Snapshots and file batches also emit an event, and they raise the build configuration
 * revision when the files that define the build may have changed. Deltas build on the list left by
 * earlier messages, so order matters both inside a batch and between messages.
 */
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"

#include <unordered_set>

namespace vorlix {

VORLIX_JSON_UNION_INSTANTIATE(ProjectContentSubscription::ServerMessage::Value);

namespace {

using Traits = SubscriptionTraits<ProjectContentSubscription>;
using ContentMessage = ProjectContentSubscription::ServerMessage;
using Delta = AppServerFileTreeDelta;

// Removed carries a bare path while the other cases carry a whole entry, hence the choice at
// compile time. The lambda's explicit return type matters: without it the path would be returned
// by value and this function would hand out a reference to a temporary. The reference is valid as
// long as delta is.
const ProjectFilePath& deltaPath(const Delta& delta)
{
    return std::visit(
        [](const auto& d) -> const ProjectFilePath& {
            if constexpr (std::is_same_v<std::decay_t<decltype(d)>, Delta::Removed>)
                return d.path;
            else
                return d.entry.path;
        },
        delta.value);
}

} // namespace

// Looks at the text alone and respects case. "Project.json" counts only as the whole path, so
// "Sub/Project.json" does not match. "App.xcodeproj/project.pbxproj" matches through its folder
// and "App.xcodeproj" through its ending.
bool Traits::touchesBuildConfiguration(const std::string& path)
{
    const auto endsWith = [&](std::string_view suffix) { return path.ends_with(suffix); };
    const auto contains = [&](std::string_view part) { return path.find(part) != std::string::npos; };
    return path == "Project.json" || endsWith(".xcscheme") || contains(".xcodeproj/") || endsWith(".xcodeproj") || contains(".xcworkspace/")
        || endsWith(".xcworkspace");
}

void Traits::applyFileTreeDeltas(const std::vector<Delta>& deltas, std::vector<AppServerFileEntry>& entries)
{
    // Paths waiting to be dropped. For Removed a, Removed b, Added a, both paths go in one pass
    // over the list and a is appended after that, so the new a stays.
    std::unordered_set<ProjectFilePath> removals;
    // Removals commute with each other, so a run of them is one pass that drops every listed path.
    const auto flushRemovals = [&] {
        // Spares a scan of the whole list for each addition or modification that has no removal
        // before it.
        if (removals.empty())
            return;
        std::erase_if(entries, [&](const AppServerFileEntry& entry) { return removals.contains(entry.path); });
        removals.clear();
    };
    for (const Delta& delta : deltas) {
        if (const auto* removed = std::get_if<Delta::Removed>(&delta.value)) {
            removals.insert(removed->path);
            continue;
        }
        // Must run before the entry is added or changed: a removal still pending for the same path
        // would later delete the entry that came after it.
        flushRemovals();
        if (const auto* added = std::get_if<Delta::Added>(&delta.value)) {
            entries.push_back(added->entry);
        } else {
            const auto& entry = std::get<Delta::Modified>(delta.value).entry;
            const auto found
                = std::find_if(entries.begin(), entries.end(), [&](const AppServerFileEntry& e) { return e.path == entry.path; });
            // A modified entry keeps its place in the list; one whose path is not there is
            // appended like an addition.
            if (found != entries.end())
                *found = entry;
            else
                entries.push_back(entry);
        }
    }
    // A batch that ends in removals still has them pending when the loop is over.
    flushRemovals();
}

void Traits::apply(const ServerMessage& message, State& state, SubscriptionContext<ProjectContentSubscription>& context)
{
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ContentMessage::SnapshotMessage>) {
                const auto& snapshot = m.value;
                state.fileEntries = snapshot.fileTree;
                state.sendState = snapshot.sendState;
                state.restoreState = snapshot.restoreState;
                state.supportedPlatforms = snapshot.supportedPlatforms;
                state.currentBranchName = snapshot.currentBranchName;
                state.currentBranchPullRequestURL = snapshot.currentBranchPullRequestURL;
                state.defaultBranchUpdateStatus = snapshot.defaultBranchUpdateStatus;
                state.hasReceivedSnapshot = true;
                // Any file may differ from the last snapshot, so no path is tested. The revision
                // is counted up and not reset, so someone who remembers the old number notices a
                // second snapshot too.
                ++state.buildConfigurationRevision;
                context.emitEvent(ProjectContentSubscription::Event::fileTreeChanged);
            } else if constexpr (std::is_same_v<T, ContentMessage::FileTree>) {
                applyFileTreeDeltas(m.value, state.fileEntries);
                // A batch raises the revision by one at most: three deltas below "App.xcodeproj/"
                // take it from 4 to 5, not to 7.
                const bool touches = std::any_of(m.value.begin(), m.value.end(),
                    [](const Delta& delta) { return touchesBuildConfiguration(deltaPath(delta).rawValue()); });
                if (touches)
                    ++state.buildConfigurationRevision;
                // Comes after the list and the revision are up to date, and also when no build
                // file was touched.
                context.emitEvent(ProjectContentSubscription::Event::fileTreeChanged);
            } else if constexpr (std::is_same_v<T, ContentMessage::SendStateChanged>) {
                state.sendState = m.value;
            } else if constexpr (std::is_same_v<T, ContentMessage::RestoreStateChanged>) {
                state.restoreState = m.value;
            } else if constexpr (std::is_same_v<T, ContentMessage::SupportedPlatformsChanged>) {
                state.supportedPlatforms = m.value;
            } else if constexpr (std::is_same_v<T, ContentMessage::CurrentBranchNameChanged>) {
                state.currentBranchName = m.value;
            } else if constexpr (std::is_same_v<T, ContentMessage::CurrentBranchPullRequestURLChanged>) {
                state.currentBranchPullRequestURL = m.value;
            } else {
                // DefaultBranchUpdateStatusChanged is the case left over. A case added to the
                // variant lands here unless it gets its own branch above.
                state.defaultBranchUpdateStatus = m.value;
            }
        },
        message.value);
}

} // namespace vorlix
