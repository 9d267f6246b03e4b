#include "Service/Endpoints/FeedbackEndpoints.h"

#include "Service/Endpoints/EmptyRecords.h"
#include "Service/Endpoints/ProjectReferenceForm.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Platform/LanguageModel/SystemLanguageModel.h"


#include <fmt/format.h>

#include <charconv>
#include <fstream>

namespace vorlix {

namespace {

struct FeedbackRequest {
    std::optional<std::string> title;
    std::string version;
    std::string build;
    std::optional<std::string> description;
    std::vector<FeedbackImage> images;
    std::optional<std::string> projectID;
    std::optional<bool> projectV2;
    std::vector<std::string> issues;
    std::vector<std::string> requestedFrameworks;
    std::optional<std::string> platform;
    std::optional<std::string> osVersion;
    std::optional<std::string> foundationModelStatus;
    std::optional<std::string> xcodeVersion;
    std::optional<std::vector<std::string>> installedRuntimes;
    std::optional<std::string> model;
    std::optional<bool> byosClaudeCode;
    std::optional<bool> byosCodex;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("title", &FeedbackRequest::title),
            jsonField("version", &FeedbackRequest::version),
            jsonField("build", &FeedbackRequest::build),
            jsonField("description", &FeedbackRequest::description),
            jsonField("images", &FeedbackRequest::images),
            jsonField("project_id", &FeedbackRequest::projectID),
            jsonField("project_v2", &FeedbackRequest::projectV2),
            jsonField("issues", &FeedbackRequest::issues),
            jsonField("requested_frameworks", &FeedbackRequest::requestedFrameworks),
            jsonField("platform", &FeedbackRequest::platform),
            jsonField("os_version", &FeedbackRequest::osVersion),
            jsonField("foundation_model_status", &FeedbackRequest::foundationModelStatus),
            jsonField("xcode_version", &FeedbackRequest::xcodeVersion),
            jsonField("installed_runtimes", &FeedbackRequest::installedRuntimes),
            jsonField("model", &FeedbackRequest::model),
            jsonField("byos_claude_code", &FeedbackRequest::byosClaudeCode),
            jsonField("byos_codex", &FeedbackRequest::byosCodex),
        };
    }
};

// The distribution's release file, where os-release(5) says to look.
std::string osReleaseText()
{
    for (const char* path : { "/etc/os-release", "/usr/lib/os-release" }) {
        std::ifstream file(path);
        if (!file)
            continue;
        // The file is a few hundred bytes; more than this is not one.
        std::string text(16 * 1024, '\0');
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(file.gcount()));
        return text;
    }
    return {};
}

} // namespace

std::string FeedbackSystemFacts::systemVersion(std::string_view osRelease)
{
    std::string_view value;
    while (!osRelease.empty()) {
        const std::size_t end = osRelease.find('\n');
        std::string_view line = osRelease.substr(0, end);
        osRelease = end == std::string_view::npos ? std::string_view() : osRelease.substr(end + 1);
        if (line.starts_with("VERSION_ID=")) {
            value = line.substr(11);
            break;
        }
    }
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    int parts[3] = { 0, 0, 0 };
    const char* cursor = value.data();
    const char* end = value.data() + value.size();
    for (int& part : parts) {
        const auto [next, error] = std::from_chars(cursor, end, part);
        if (error != std::errc())
            break;
        cursor = next;
        if (cursor == end || *cursor != '.')
            break;
        ++cursor;
    }
    return fmt::format("{}.{}.{}", parts[0], parts[1], parts[2]);
}

FeedbackSystemFacts FeedbackSystemFacts::current()
{
    const BundleInfo bundle = BundleInfo::main();
    return FeedbackSystemFacts {
        bundle.shortVersion.value_or("Unknown"),
        bundle.version.value_or("Unknown"),
        systemVersion(osReleaseText()),
        SystemLanguageModel::availabilityStatus(),
    };
}

Task<> submitFeedback(AuthenticatedAPIClient client, std::optional<std::string> title, std::optional<std::string> description,
    std::vector<FeedbackImage> images, std::optional<ProjectReference> projectReference, std::vector<std::string> issues,
    std::vector<std::string> requestedFrameworks, std::optional<std::string> xcodeVersion,
    std::optional<std::vector<std::string>> installedRuntimes, std::optional<std::string> model, bool byosClaudeCode, bool byosCodex,
    std::stop_token stop)
{
    const FeedbackSystemFacts facts = FeedbackSystemFacts::current();
    FeedbackRequest request;
    request.title = std::move(title);
    request.version = facts.version;
    request.build = facts.build;
    request.description = std::move(description);
    request.images = std::move(images);
    if (projectReference) {
        const auto form = projectReferenceForm(*projectReference);
        request.projectID = form.identifier;
        if (!form.isClassic)
            request.projectV2 = true;
    }
    request.issues = std::move(issues);
    request.requestedFrameworks = std::move(requestedFrameworks);
    request.platform = "macOS";
    request.osVersion = facts.osVersion;
    request.foundationModelStatus = facts.foundationModelStatus;
    request.xcodeVersion = std::move(xcodeVersion);
    request.installedRuntimes = std::move(installedRuntimes);
    request.model = std::move(model);
    request.byosClaudeCode = byosClaudeCode;
    request.byosCodex = byosCodex;
    co_await client.post<EmptyResponse>("feedback", request, stop);
}

} // namespace vorlix
