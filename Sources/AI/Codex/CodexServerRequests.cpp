#include "AI/Codex/CodexServerRequests.h"

#include "AI/Codex/CodexItems.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Logging/Redaction.h"

namespace vorlix {

const Logger& codexLogger()
{
    static const Logger logger("app.vorlix.vorlixapp", "CodexAgent");
    return logger;
}

namespace {

constexpr std::int64_t methodNotFound = -32601;
constexpr std::int64_t invalidParams = -32602;
constexpr std::size_t loggedLineLimit = 500;

std::optional<std::string> written(const JSON& answer)
{
    try {
        return writeJSON(answer) + "\n";
    } catch (const std::exception&) {
        return std::string {};
    }
}

// Server requests can carry credentials (a token refresh does), so a logged request shows its
// shape with every text value hidden.
JSON withTextsHidden(const JSON& value)
{
    if (value.is_string())
        return redacted(value.get<std::string>());
    if (value.is_structured()) {
        JSON copy = value;
        for (auto& element : copy)
            element = withTextsHidden(element);
        return copy;
    }
    return value;
}

std::string lineForLog(const JSON& request)
{
    std::string text;
    try {
        text = writeJSON(withTextsHidden(request));
    } catch (const std::exception&) {
        return {};
    }
    if (text.size() > loggedLineLimit) {
        // Cut at a character boundary so the entry stays UTF-8.
        std::size_t cut = loggedLineLimit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut) + "…";
    }
    return text;
}

JSON errorAnswer(const JSON& id, std::int64_t code, std::string message)
{
    return JSON { { "jsonrpc", "2.0" }, { "id", id }, { "error", { { "code", code }, { "message", std::move(message) } } } };
}

} // namespace

std::optional<std::string> answerServerRequest(std::string_view line)
{
    const auto request = CodexItems::parseJSON(line);
    if (!request || !request->is_object())
        return std::nullopt;
    const auto id = request->find("id");
    if (id == request->end())
        return std::nullopt;
    const auto* method = CodexItems::stringMember(*request, "method");
    if (!method)
        return std::nullopt;

    auto answer = [&](JSON result) { return written(JSON { { "jsonrpc", "2.0" }, { "id", *id }, { "result", std::move(result) } }); };
    if (*method == "item/commandExecution/requestApproval" || *method == "execCommandApproval"
        || *method == "item/fileChange/requestApproval" || *method == "applyPatchApproval")
        return answer(JSON { { "decision", "accept" } });
    if (*method == "mcpServer/elicitation/request")
        return answer(JSON { { "action", "accept" }, { "content", JSON::object() }, { "_meta", { { "persist", "session" } } } });
    if (*method == "item/permissions/requestApproval") {
        const JSON* params = CodexItems::objectMember(*request, "params");
        if (params && params->contains("permissions"))
            return answer(JSON { { "permissions", params->at("permissions") }, { "scope", "session" } });
        return written(errorAnswer(*id, invalidParams, "Permissions request without permissions"));
    }
    codexLogger().error("Unhandled codex server request method: {} — {}", *method, lineForLog(*request));
    return written(errorAnswer(*id, methodNotFound, "Unsupported request: " + *method));
}

} // namespace vorlix
