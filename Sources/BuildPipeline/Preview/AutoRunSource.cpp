#include "BuildPipeline/Preview/AutoRunSource.h"

#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Core/Hashing.h"
#include "BuildPipeline/Preview/PreviewGroupSupport.h"
#include "Foundation/DirectoryMonitor/DirectoryMonitor.h"

#include <algorithm>
#include <memory>

namespace vorlix {

namespace {

Task<BuildSettings::Source> buildFolder(std::filesystem::path url)
{
    co_return BuildSettings::Source::directory(std::move(url));
}

// The monitor reports every path with the watched folder in front; anything else (nothing,
// today) would not be a change of that folder and triggers no build of it.
bool isWithin(const std::string& changed, const std::string& folder)
{
    return changed.size() >= folder.size() && changed.compare(0, folder.size(), folder) == 0
        && (changed.size() == folder.size() || folder.ends_with('/') || changed[folder.size()] == '/');
}

Task<> pumpFolderChanges(AsyncStream<DirectoryMonitor::Batch> batches, AsyncStream<AutoRunChange>::Continuation continuation,
    std::string folder, std::shared_ptr<std::stop_source> stopping)
{
    const std::stop_token stop = stopping->get_token();
    try {
        while (auto batch = co_await batches.next(stop)) {
            if (!std::ranges::any_of(*batch, [&](const DirectoryMonitor::Event& event) { return isWithin(event.url, folder); }))
                continue;
            if (continuation.yield(AutoRunChange {}) == AsyncStream<AutoRunChange>::YieldResult::Terminated)
                break;
        }
    } catch (const CancelledError&) {
        // The consumer went: the watching ends with it.
    }
    continuation.finish();
}

} // namespace

LocalProjectAutoRunSource::LocalProjectAutoRunSource(ID id, std::filesystem::path url,
    std::optional<BuildSettings::Source> initialBuildSource, std::function<Task<BuildSettings::Source>()> buildSource,
    std::function<AsyncStream<AutoRunChange>()> changes)
    : id(id)
    , url(url)
    , initialBuildSource(initialBuildSource ? std::move(*initialBuildSource) : BuildSettings::Source::directory(url))
    , buildSource(buildSource ? std::move(buildSource) : [url] { return buildFolder(url); })
    , changes(std::move(changes))
{ }

AutoRunSource::ID AutoRunSource::id() const
{
    return std::visit([](const auto& source) { return ID { source.id }; }, m_value);
}

AsyncStream<AutoRunChange> folderChanges(std::filesystem::path url, Clock& clock)
{
    auto [stream, continuation] = AsyncStream<AutoRunChange>::makeStream();
    auto stopping = std::make_shared<std::stop_source>();
    continuation.setOnTermination([stopping](auto) { stopping->request_stop(); });
    std::string folder = url.lexically_normal().string();
    DirectoryMonitor monitor(std::move(url), 0.0, clock);
    detach(pumpFolderChanges(monitor.events(), std::move(continuation), std::move(folder), std::move(stopping)), preview_group::logger());
    return std::move(stream);
}

} // namespace vorlix

std::size_t std::hash<vorlix::AutoRunSource::ID>::operator()(const vorlix::AutoRunSource::ID& id) const noexcept
{
    const std::size_t kind = id.value.index();
    const std::uintptr_t raw = std::visit([](const auto& identity) { return identity.rawValue; }, id.value);
    return vorlix::hashCombine(vorlix::hashCombine(0, kind), static_cast<std::size_t>(raw));
}
