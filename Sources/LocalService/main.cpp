// vorlix-local-service [--port N] [--web-port N] [--data DIR] [--reset] [--model-url URL] [--responses-url URL]
//                      [--stop-when-unused]:
// the local copy of the online service on 127.0.0.1 (and ::1), for trying the app on this
// machine. Without --port it listens on 3000, or on a port the system chooses when another
// program has 3000; without --web-port its pages are on 3001 too when that is free. Its model
// follows a script, or, given a provider's URL, forwards to that provider with the key from the
// environment (ANTHROPIC_API_KEY for the messages API, OPENAI_API_KEY for the responses API): a
// key is never an argument, where other users of the machine could read it. The in-app agent's
// messages API answers the key in VORLIX_AI_PROXY_KEY, the variable the app reads it from;
// without one it answers nobody.
//
// While it runs, a file only this user can read names its ports and a secret (see
// LocalServiceRuntime); `vorlix-local-service --running` prints the address of the service that
// file names and exits 0 when that service proves it holds the secret, and exits 1 otherwise.
// The launcher starts it with --stop-when-unused: it then ends by itself once no app of this
// user uses it (ServiceLifetime), whichever start of the app made it.
#include "Base/Files/AppPaths.h"
#include "LocalService/LocalService.h"
#include "LocalService/Runtime/ServiceLifetime.h"
#include "Net/LocalService/LocalServiceRuntime.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>
#include <exception>
#include <filesystem>
#include <string>

namespace {

int g_stopPipe[2] = { -1, -1 };

void onStop(int)
{
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(g_stopPipe[1], &byte, 1);
}

// Asked to stop (the launcher does so when the app ends), the service ends as a program does,
// taking its runtime file with it.
void quitOnStopSignals(QCoreApplication& application)
{
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onStop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

vorlix::Task<> printRunning()
{
    int status = 1;
    try {
        if (const auto running = co_await vorlix::LocalServiceRuntime::findRunning()) {
            std::printf("http://127.0.0.1:%u\n", unsigned(running->port));
            std::fflush(stdout);
            status = 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlix-local-service: %s\n", error.what());
    }
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (application.arguments().size() == 2 && application.arguments()[1] == QLatin1String("--running")) {
        std::optional<vorlix::Task<>> checking;
        QTimer::singleShot(0, &application, [&] { checking.emplace(printRunning()); });
        return application.exec();
    }
    std::filesystem::path data = vorlix::AppPaths::caches() / "vorlix" / "local-service";
    std::optional<quint16> port;
    std::optional<quint16> webPort;
    bool reset = false;
    bool stopWhenUnused = false;
    std::optional<QUrl> messagesURL;
    std::optional<QUrl> responsesURL;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if ((argument == QLatin1String("--port") || argument == QLatin1String("--web-port")) && hasValue) {
            bool ok = false;
            const uint value = arguments[++i].toUInt(&ok);
            if (!ok || value > 65535) {
                std::fprintf(
                    stderr, "vorlix-local-service: %s takes a port number from 1 to 65535, or 0 for one the system chooses\n", qPrintable(argument));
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
        } else if (argument == QLatin1String("--stop-when-unused")) {
            stopWhenUnused = true;
        } else {
            std::fprintf(stderr,
                "usage: vorlix-local-service [--port N] [--web-port N] [--data DIR] [--reset] [--model-url URL] [--responses-url URL]\n"
                "                            [--stop-when-unused]\n"
                "       vorlix-local-service --running\n");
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
        vorlix::LocalService service(data,
            vorlix::LocalService::Ports { port.value_or(vorlix::LocalService::standardPort), !port,
                webPort.value_or(vorlix::LocalService::standardWebPort), !webPort });
        service.setRecording(vorlix::LoopbackHTTPServer::Recording::off);
        for (const auto& [api, provider] : providers)
            service.setModelProvider(api, provider);
        if (const char* key = std::getenv("VORLIX_AI_PROXY_KEY"); key && *key)
            service.setInAppAgentKey(key);
        // The app's uploads go through the stand-in `asc`, which finds App Store Connect here.
        service.configureStandInASC();
        // Named in this user's runtime folder before anyone is told where it listens.
        const auto record = vorlix::LocalServiceRuntime::publish(service.port(), service.webPort());
        service.setRuntimeSecret(record.secret);
        quitOnStopSignals(application);
        std::optional<vorlix::ServiceLifetime> lifetime;
        if (stopWhenUnused) {
            lifetime.emplace([] { QCoreApplication::quit(); });
            service.setUses({ [&](std::size_t leases) { lifetime->leasesChanged(leases); }, [&] { lifetime->proofAnswered(); } });
        }
        if (service.webPort() != 0) {
            std::printf("Listening on http://127.0.0.1:%u (its pages also on port %u); data in %s\n", unsigned(service.port()),
                unsigned(service.webPort()), data.c_str());
        } else {
            std::printf("Listening on http://127.0.0.1:%u (its pages on that port only: port %u is another program's); data in %s\n",
                unsigned(service.port()), unsigned(vorlix::LocalService::standardWebPort), data.c_str());
        }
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
        const int status = application.exec();
        // Nothing uses the service any more: no lease that ends from here on is counted.
        service.setUses({});
        vorlix::LocalServiceRuntime::withdraw(record);
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlix-local-service: %s\n", error.what());
        return 1;
    }
}
