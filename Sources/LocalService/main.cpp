// vorlix-local-service [--port N] [--web-port N] [--data DIR] [--reset] [--model-url URL] [--responses-url URL]:
// the local copy of the online service on 127.0.0.1, for trying the app on this machine. Its
// model follows a script, or, given a provider's URL, forwards to that provider with the key
// from the environment (ANTHROPIC_API_KEY for the messages API, OPENAI_API_KEY for the
// responses API): a key is never an argument, where other users of the machine could read it.
// The in-app agent's messages API answers the key in VORLIX_AI_PROXY_KEY, the variable the app
// reads it from; without one it answers nobody.
#include "Base/Files/AppPaths.h"
#include "LocalService/LocalService.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::filesystem::path data = vorlix::AppPaths::caches() / "vorlix" / "local-service";
    quint16 port = 3000;
    quint16 webPort = vorlix::LocalService::standardWebPort;
    bool reset = false;
    std::optional<QUrl> messagesURL;
    std::optional<QUrl> responsesURL;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if ((argument == QLatin1String("--port") || argument == QLatin1String("--web-port")) && hasValue) {
            bool ok = false;
            const uint value = arguments[++i].toUInt(&ok);
            if (!ok || value == 0 || value > 65535) {
                std::fprintf(stderr, "vorlix-local-service: %s takes a port number from 1 to 65535\n", qPrintable(argument));
                return 2;
            }
            (argument == QLatin1String("--port") ? port : webPort) = static_cast<quint16>(value);
        } else if (argument == QLatin1String("--data") && hasValue) {
            data = arguments[++i].toStdString();
        } else if ((argument == QLatin1String("--model-url") || argument == QLatin1String("--responses-url")) && hasValue) {
            const QUrl url(arguments[++i], QUrl::StrictMode);
            if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
                || url.host().isEmpty()) {
                std::fprintf(stderr, "vorlix-local-service: %s takes the http(s) address of a model provider\n", qPrintable(argument));
                return 2;
            }
            (argument == QLatin1String("--model-url") ? messagesURL : responsesURL) = url;
        } else if (argument == QLatin1String("--reset")) {
            reset = true;
        } else {
            std::fprintf(stderr,
                "usage: vorlix-local-service [--port N] [--web-port N] [--data DIR] [--reset] [--model-url URL] [--responses-url URL]\n");
            return 2;
        }
    }
    // The providers' keys come from the environment only: an argument is readable by every
    // user of the machine.
    using API = vorlix::ModelForwarder::API;
    std::vector<std::pair<API, vorlix::ModelForwarder::Provider>> providers;
    for (const auto& [api, url, variable] : { std::tuple { API::messages, messagesURL, vorlix::ModelForwarder::messagesKeyVariable },
             std::tuple { API::responses, responsesURL, vorlix::ModelForwarder::responsesKeyVariable } }) {
        if (!url)
            continue;
        const char* key = std::getenv(variable);
        if (!key || !*key) {
            std::fprintf(stderr, "vorlix-local-service: forwarding to %s needs the provider's key in %s\n",
                qPrintable(url->toDisplayString()), variable);
            return 2;
        }
        providers.emplace_back(api, vorlix::ModelForwarder::Provider { *url, key });
    }
    std::printf("%s\n", vorlix::LocalService::banner);
    std::fflush(stdout);
    try {
        if (reset)
            std::filesystem::remove_all(data);
        // The folder holds the account's session token: the service makes it 0700.
        vorlix::LocalService service(data, port, webPort);
        service.setRecording(vorlix::LoopbackHTTPServer::Recording::off);
        for (const auto& [api, provider] : providers)
            service.setModelProvider(api, provider);
        if (const char* key = std::getenv("VORLIX_AI_PROXY_KEY"); key && *key)
            service.setInAppAgentKey(key);
        // The app's uploads go through the stand-in `asc`, which finds App Store Connect here.
        service.configureStandInASC();
        std::printf("Listening on http://127.0.0.1:%u (its pages also on port %u); data in %s\n", unsigned(service.port()),
            unsigned(service.webPort()), data.c_str());
        for (const auto& [api, provider] : providers) {
            std::printf("The model's %s API goes to %s instead of the script\n", api == API::messages ? "messages" : "responses",
                qPrintable(provider.baseURL.toDisplayString()));
        }
        if (const char* key = std::getenv("VORLIX_AI_PROXY_KEY"); key && *key) {
            std::printf("The in-app agent's messages API is at http://127.0.0.1:%u%s, for the key in VORLIX_AI_PROXY_KEY\n",
                unsigned(service.port()), std::string(vorlix::LocalService::inAppAgentPrefix).c_str());
        }
        std::printf("The stand-in asc uploads here (App Store Connect, as set in ~/.vorlix-standins/asc.json)\n");
        std::fflush(stdout);
        return application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlix-local-service: %s\n", error.what());
        return 1;
    }
}
