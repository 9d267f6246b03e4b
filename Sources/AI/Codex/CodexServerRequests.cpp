#include "AI/Codex/CodexServerRequests.h"

#include "AI/Codex/CodexItems.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Logging/Redaction.h"
#include "Net/JSONRPC/JSONRPCError.h"

namespace vorlix {

const Logger& codexLogger()
{
    static const Logger logger("app.vorlix.vorlixapp", "CodexAgent");
    return logger;
}

namespace {

constexpr std::size_t loggedLineLimit = 500;

std::optional<std::string> written(const JSONRPCMessage& answer)
{
    try {
        return answer.text() + "\n";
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

JSONRPCMessage errorAnswer(const JSONRPCMessage::ID& id, std::int64_t code, std::string message)
{
    return JSONRPCMessage::Response::failure(id, { code, std::move(message) });
}

} // namespace

std::optional<std::string> answerServerRequest(std::string_view line)
{
    const auto parsed = CodexItems::parseJSON(line);
    if (!parsed)
        return std::nullopt;
    std::optional<JSONRPCMessage> message;
    try {
        message = JSONRPCMessage::decode(*parsed);
    } catch (const JSONRPCError&) {
        return std::nullopt;
    }
    const auto* request = message->request();
    if (!request)
        return std::nullopt;
    const std::string& method = request->method;

    auto answer = [&](JSON result) { return written(JSONRPCMessage::Response::success(request->id, std::move(result))); };
    if (method == "item/commandExecution/requestApproval" || method == "execCommandApproval"
        || method == "item/fileChange/requestApproval" || method == "applyPatchApproval")
        return answer(JSON { { "decision", "accept" } });
    if (method == "mcpServer/elicitation/request")
        return answer(JSON { { "action", "accept" }, { "content", JSON::object() }, { "_meta", { { "persist", "session" } } } });
    if (method == "item/permissions/requestApproval") {
        const JSON* params = request->params && request->params->is_object() ? &*request->params : nullptr;
        if (params && params->contains("permissions"))
            return answer(JSON { { "permissions", params->at("permissions") }, { "scope", "session" } });
        return written(errorAnswer(request->id, JSONRPCMessage::ErrorObject::invalidParams, "Permissions request without permissions"));
    }
    codexLogger().error("Unhandled codex server request method: {} — {}", method, lineForLog(*parsed));
    return written(errorAnswer(request->id, JSONRPCMessage::ErrorObject::methodNotFound, "Unsupported request: " + method));
}

} // namespace vorlix
