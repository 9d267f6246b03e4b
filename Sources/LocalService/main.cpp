// vorlix-local-service [--port N] [--web-port N] [--data DIR] [--reset]: the local copy of the online service on
// 127.0.0.1, for trying the app on this machine.
#include "Base/Files/AppPaths.h"
#include "LocalService/LocalService.h"

#include <QCoreApplication>

#include <cstdio>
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
        } else if (argument == QLatin1String("--reset")) {
            reset = true;
        } else {
            std::fprintf(stderr, "usage: vorlix-local-service [--port N] [--web-port N] [--data DIR] [--reset]\n");
            return 2;
        }
    }
    std::printf("%s\n", vorlix::LocalService::banner);
    std::fflush(stdout);
    try {
        if (reset)
            std::filesystem::remove_all(data);
        // The folder holds the account's session token: the service makes it 0700.
        vorlix::LocalService service(data, port, webPort);
        service.setRecording(vorlix::LoopbackHTTPServer::Recording::off);
        // The app's uploads go through the stand-in `asc`, which finds App Store Connect here.
        service.configureStandInASC();
        std::printf("Listening on http://127.0.0.1:%u (its pages also on port %u); data in %s\n", unsigned(service.port()),
            unsigned(service.webPort()), data.c_str());
        std::printf("The stand-in asc uploads here (App Store Connect, as set in ~/.vorlix-standins/asc.json)\n");
        std::fflush(stdout);
        return application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlix-local-service: %s\n", error.what());
        return 1;
    }
}
