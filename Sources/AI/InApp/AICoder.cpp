#include "AI/InApp/AICoder.h"

#include "AI/InApp/AICoderShared.h"
#include "AI/InApp/CapabilityTool.h"
#include "AI/InApp/CodeEditTool.h"
#include "AI/InApp/CodeGrepTool.h"
#include "AI/InApp/CodeReadTool.h"
#include "AI/InApp/SetIconTool.h"
#include "AI/InApp/SetNameTool.h"
#include "Base/Settings/UserDefaults.h"

namespace vorlix {

namespace {

std::vector<std::unique_ptr<Tool>> makeTools()
{
    std::vector<std::unique_ptr<Tool>> tools;
    tools.push_back(std::make_unique<CodeEditTool>());
    tools.push_back(std::make_unique<CodeReadTool>());
    tools.push_back(std::make_unique<CodeGrepTool>());
    tools.push_back(std::make_unique<SetIconTool>());
    tools.push_back(std::make_unique<SetNameTool>());
    tools.push_back(std::make_unique<CapabilityTool>());
    return tools;
}

JSON clientForm(const std::vector<std::unique_ptr<Tool>>& tools)
{
    JSON list = JSON::array();
    for (const auto& tool : tools)
        list.push_back(JSON { { "name", tool->name() }, { "description", tool->description() }, { "input_schema", tool->inputSchema() } });
    return list;
}

MessagesAPIClient::Configuration clientConfiguration(const AIProxySettings& proxy, const AICoderOptions& options)
{
    MessagesAPIClient::Configuration configuration;
    configuration.baseURL = proxy.serviceURL;
    configuration.apiKey = proxy.partialKey;
    configuration.apiVersion = "2023-06-01";
    configuration.transferTimeout = options.transferTimeout;
    return configuration;
}

} // namespace

AICoder::Shared::Shared(std::shared_ptr<AIAnalytics> analyticsSink, AIProxySettings proxy, AICoderOptions options)
    : tools(makeTools())
    , antClient(clientConfiguration(proxy, options), options.clock ? *options.clock : Clock::current())
    , analytics(std::move(analyticsSink))
    , defaults(options.defaults ? std::move(options.defaults) : UserDefaults::standard())
    , clock(options.clock ? options.clock : &Clock::current())
{
    antTools = clientForm(tools);
}

AICoder::AICoder(std::shared_ptr<AIAnalytics> analytics, AIProxySettings proxy, AICoderOptions options)
    : m_shared(std::make_shared<Shared>(std::move(analytics), std::move(proxy), std::move(options)))
{ }

AICoder::~AICoder() = default;

void AICoder::stopResponse(const std::string& projectID)
{
    m_shared->stoppedResponses.insert(projectID);
}


Task<AICoder::OutputChannel> AICoder::respond(AIMessage, std::vector<AIMessage>, AISnapshotContent, AIInstructions, AIModel,
    std::string projectID, std::stop_token)
{
    m_shared->stoppedResponses.erase(projectID);
    auto [channel, sender] = OutputChannel::make();
    sender.finish();
    co_return std::move(channel);
}

Task<std::int64_t> AICoder::countTokens(std::vector<AIMessage>, AIInstructions, AIModel, std::stop_token)
{
    co_return 0;
}

Task<std::vector<AIMessage>> AICoder::trimHistory(
    std::vector<AIMessage> history, AIMessage, AIInstructions, AIModel, std::string, std::stop_token)
{
    co_return history;
}

} // namespace vorlix
