#pragma once

#include "App/Kit/MenuItem.h"
#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Session/VorlixClient.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vorlix {

// The link of a classic project kept for the commit it was made at: a later share of the same
// commit reuses it, a new commit asks the service again. Nothing removes it.
struct ShareLinkCache {
    struct CachedShare {
        QUrl url;
        Commit::ID commitID;
        ClassicProject::ID projectID;
    };
    std::optional<CachedShare> cachedShare;
};

// A classic project that cannot be shared: not in the session's list, or without a commit.
class ShareExportError : public Error {
public:
    enum class Case { missingCommit };
    static ShareExportError missingCommit() { return ShareExportError(); }
    Case errorCase() const { return Case::missingCommit; }
    std::string description() const override { return "The project has no commit to share."; }
    bool operator==(const ShareExportError&) const { return true; }

private:
    ShareExportError() = default;
};

// "Share Copy…" for a classic project: the service makes the link when the user shares, once
// per commit of the project for as long as this link lives. Main thread.
class ClassicProjectShareLink {
public:
    ClassicProjectShareLink(VorlixClient::Session* session, std::optional<ClassicProject::ID> projectID);

    // Only for a project the session lists with a current commit.
    bool canShare() const;
    Task<QUrl> resolveShareURL(std::stop_token stop = {}) const;
    const ShareLinkCache& shareCache() const { return *m_cache; }
    // The project's name, or "Project" when it is not listed.
    QString previewTitle() const;

    MenuItem menuItem(std::string_view id, std::function<void(const QUrl&)> openURL) const;

private:
    static Task<QUrl> resolve(VorlixClient::Session* session, std::optional<ClassicProject::ID> projectID, std::shared_ptr<ShareLinkCache> cache,
        std::stop_token stop);
    std::optional<ClassicProject> listedProject() const;

    VorlixClient::Session* m_session;
    std::optional<ClassicProject::ID> m_projectID;
    std::shared_ptr<ShareLinkCache> m_cache = std::make_shared<ShareLinkCache>();
};

} // namespace vorlix
