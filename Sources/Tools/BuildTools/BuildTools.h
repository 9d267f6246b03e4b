#pragma once

#include "Foundation/LogParser/Diagnostic.h"
#include "Tools/Registry/Tool.h"

#include <functional>
#include <vector>

namespace vorlix {

// What a build tool answers: "success" with no diagnostics, or "failure" with the build's.
struct BuildToolResponse {
    enum class ResultStatus { success, failure };
    friend constexpr auto rawTexts(ResultStatus)
    {
        return std::to_array<RawText<ResultStatus>>({ { ResultStatus::success, "success" }, { ResultStatus::failure, "failure" } });
    }

    ResultStatus result = ResultStatus::success;
    std::vector<Diagnostic> diagnostics;

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("result", &BuildToolResponse::result), jsonField("diagnostics", &BuildToolResponse::diagnostics) };
    }

    // The structured result, an error exactly when there are diagnostics.
    static MCPCallToolResult resultFor(std::vector<Diagnostic> diagnostics);
};

// Builds the project and waits for the end of the build. The work is the project server's.
class BuildProjectTool : public TypedTool<BuildProjectTool> {
public:
    using Arguments = NoToolArguments;
    using BuildProject = std::function<Task<std::vector<Diagnostic>>(std::stop_token)>;
    using ResultStatus = BuildToolResponse::ResultStatus;
    using Response = BuildToolResponse;

    explicit BuildProjectTool(BuildProject buildProject) : m_buildProject(std::move(buildProject)) { }

    std::string name() const override { return "build_project"; }
    std::string description() const override { return "Builds an Xcode project and waits until the build completes."; }
    JSON inputSchema() const override;
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token stop = {}) const;

private:
    BuildProject m_buildProject;
};

// The log of the current or last build, optionally filtered by a glob (whole entry) and a
// regular expression (anywhere in the entry).
class GetBuildLogTool : public TypedTool<GetBuildLogTool> {
public:
    struct Arguments {
        std::optional<std::string> glob;
        std::optional<std::string> pattern;
        static Arguments make(const std::optional<JSON>& arguments);
    };
    using BuildLogEntries = std::function<Task<std::vector<std::string>>(std::stop_token)>;

    explicit GetBuildLogTool(BuildLogEntries buildLogEntries) : m_buildLogEntries(std::move(buildLogEntries)) { }

    std::string name() const override { return "get_build_log"; }
    std::string description() const override { return "Gets the log of the current or most recently finished build."; }
    JSON inputSchema() const override;
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token stop = {}) const;

    // "*" any run, "?" one character, everything else literal; the whole entry must match.
    static std::string globRegularExpression(std::string_view glob);
    // The entries that pass both filters, in log order. Throws GetBuildLogToolError when a
    // filter does not compile.
    static std::vector<std::string> filtered(const std::vector<std::string>& entries, const Arguments& filters);

private:
    BuildLogEntries m_buildLogEntries;
};

class GetBuildLogToolError : public Error {
public:
    enum class Case {
        invalidPattern, // a filter is no valid regular expression
        logUnavailable, // there is no build log to read
    };

    static GetBuildLogToolError invalidPattern(std::string message) { return GetBuildLogToolError(Case::invalidPattern, std::move(message)); }
    static GetBuildLogToolError logUnavailable() { return GetBuildLogToolError(Case::logUnavailable, "Build log is unavailable."); }

    Case errorCase() const { return m_case; }
    std::string description() const override { return m_message; }

private:
    GetBuildLogToolError(Case errorCase, std::string message) : m_case(errorCase), m_message(std::move(message)) { }

    Case m_case;
    std::string m_message;
};

// Builds and shows a WidgetKit widget on the preview's home screen. No provider offers it
// yet; whoever does supplies the work.
class AddWidgetToPreviewTool : public TypedTool<AddWidgetToPreviewTool> {
public:
    struct Arguments {
        std::string extensionBundleIdentifier;
        std::string containerBundleIdentifier;
        std::string widgetIdentifier;
        static Arguments make(const std::optional<JSON>& arguments);
    };
    using AddWidgetToPreview
        = std::function<Task<std::vector<Diagnostic>>(std::string extension, std::string container, std::string widget, std::stop_token)>;
    using ResultStatus = BuildToolResponse::ResultStatus;
    using Response = BuildToolResponse;

    explicit AddWidgetToPreviewTool(AddWidgetToPreview addWidgetToPreview) : m_addWidgetToPreview(std::move(addWidgetToPreview)) { }

    std::string name() const override { return "add_widget_to_preview"; }
    std::string description() const override;
    JSON inputSchema() const override;
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token stop = {}) const;

private:
    AddWidgetToPreview m_addWidgetToPreview;
};

} // namespace vorlix
