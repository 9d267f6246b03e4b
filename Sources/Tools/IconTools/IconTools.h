#pragma once

#include "Base/JSON/JSONCoding.h"
#include "Tools/Registry/Tool.h"

#include <filesystem>
#include <functional>

namespace vorlix {

class IconToolError : public Error {
public:
    enum class Case { outsideProject };

    // The agent named an output path that is not a .png file inside the project folder.
    static IconToolError outsideProject(const std::string& output)
    {
        return IconToolError("The icon must be written to an absolute path of a .png file inside the project folder: " + output);
    }

    Case errorCase() const { return Case::outsideProject; }
    std::string description() const override { return m_message; }

private:
    explicit IconToolError(std::string message) : m_message(std::move(message)) { }

    std::string m_message;
};

// Draws an app icon from a symbol into a PNG file of the project.
class GenerateIconTool : public TypedTool<GenerateIconTool> {
public:
    struct Arguments {
        std::string symbol;
        std::string output;
        std::optional<std::string> foreground;
        std::optional<std::string> background;
        static Arguments make(const std::optional<JSON>& arguments);
    };
    // symbol, foreground, background, side, destination; throws the renderer's error, whose
    // description the agent is told.
    using Renderer = std::function<void(const std::string&, const std::string&, const std::string&, int, const std::filesystem::path&)>;
    using BackgroundPicker = std::function<std::string()>;
    // The drawing is the shared symbol renderer's, above this module: whoever builds the
    // registry hands it in, with the colours it uses when the agent names none.
    struct Drawing {
        Renderer render;
        BackgroundPicker pickBackground;
        std::string defaultForeground;
    };

    // The icon may only be written inside the project's folder: the agent names the path.
    GenerateIconTool(std::filesystem::path projectFolder, Drawing drawing);

    std::string name() const override { return "generate_icon"; }
    std::string description() const override;
    JSON inputSchema() const override;
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token stop = {}) const;

private:
    std::filesystem::path m_projectFolder;
    Drawing m_drawing;
};

// Makes sure the bundled App Store Connect CLI is logged in and says whether an app is
// linked to the project. The work (and any wait for the user) is the project server's.
class GetASCAuthTool : public TypedTool<GetASCAuthTool> {
public:
    using Arguments = NoToolArguments;

    struct ASCAppInfo {
        std::string bundleID;
        std::string ascAppID;
        bool operator==(const ASCAppInfo&) const = default;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("bundle_id", &ASCAppInfo::bundleID), jsonField("asc_app_id", &ASCAppInfo::ascAppID) };
        }
    };
    struct configuredWithApp {
        ASCAppInfo app;
    };
    struct notConfigured { };
    struct configured { };
    using ASCAuthStatus = std::variant<configuredWithApp, notConfigured, configured>;
    struct ASCAuthResult {
        ASCAuthStatus status;
    };

    struct Response {
        enum class Status { notConfigured, configured, configuredWithApp };
        friend constexpr auto rawTexts(Status)
        {
            return std::to_array<RawText<Status>>({
                { Status::notConfigured, "not_configured" },
                { Status::configured, "configured" },
                { Status::configuredWithApp, "configured_with_app" },
            });
        }
        Status status = Status::notConfigured;
        std::optional<ASCAppInfo> app;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("status", &Response::status), jsonField("app", &Response::app) };
        }
    };

    using GetASCAuth = std::function<Task<ASCAuthResult>(std::stop_token)>;

    explicit GetASCAuthTool(GetASCAuth getASCAuth) : m_getASCAuth(std::move(getASCAuth)) { }

    std::string name() const override { return "get_asc_auth"; }
    std::string description() const override;
    JSON inputSchema() const override;
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token stop = {}) const;

private:
    GetASCAuth m_getASCAuth;
};

} // namespace vorlix
