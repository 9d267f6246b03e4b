#include "App/Entry/FirstPaintReport.h"
#include "App/Entry/ProgramIdentity.h"
#include "App/Entry/ServiceOverride.h"
#include "App/Entry/VorlixApp.h"
#include "App/SignIn/SanitizerOptions.h"
#include "App/SignIn/SignInBrowser.h"
#include "App/URLActions/OpenedURLChannel.h"
#include "Base/Async/Thread.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Keychain/SecretServiceEncryption.h"
#include "Service/Session/KeychainSessionPersistor.h"
#include "StandIns/SimFrameworks/SimulatorStandIn.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "UIShared/Theme/FontPreload.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Before anything reads who the application is: the service's headers, the app
    // information it is sent, About.
    vorlix::ProgramIdentity::declare();

    // Checked before anything else starts, so a wrong address stops even a start without a display.
    std::optional<vorlix::VorlixClientEnvironment> local;
    try {
        local = vorlix::ServiceOverride::fromProcessEnvironment();
    } catch (const vorlix::ServiceOverride::InvalidServiceURL& error) {
        std::fprintf(stderr, "vorlix: %s\n", error.description().c_str());
        return 2;
    }

    // A URL or file opened with the program goes to the instance already running, if any.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::error_code noDirectory;
    const std::vector<QUrl> opened = vorlix::OpenedURLChannel::urlsFromArguments(arguments, std::filesystem::current_path(noDirectory));
    if (!opened.empty() && vorlix::OpenedURLChannel::send(opened.front())) {
        for (std::size_t index = 1; index < opened.size(); ++index)
            vorlix::OpenedURLChannel::send(opened[index]);
        return 0;
    }

    // Begun before the window system is reached, on threads of their own: the font configuration
    // the first window's text needs, the stored session the start reads from the keychain, and
    // the crypto library that read's session uses (made ready while the read waits on the bus).
    vorlix::FontPreload::Configuration fontConfiguration;
    const vorlix::Keychain::ReadAhead storedSession(vorlix::KeychainSessionPersistor::service, vorlix::KeychainSessionPersistor::account);
    const vorlix::Thread cryptoPreparation([] { vorlix::SecretServiceEncryption::prepare(); });
    vorlix::SignInBrowser::prepareProcess();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorlix"));
    QApplication::setOrganizationDomain(QStringLiteral("vorlix.app"));
    vorlix::FirstPaintReport::installIfAsked(application, QStringLiteral("Home"));
    // While the session is restored and Home is made: the first window's text finds the font
    // database filled.
    fontConfiguration.fillDatabase();

    // The simulator frameworks the app loads by name are the stand-ins', on the system clock,
    // with the simulated-device program beside this one.
    vorlix::SimulatorStandIn::configure({});
    vorlix::registerStandInFrameworks();

    vorlix::VorlixApp::Options options;
    if (local)
        options.serviceEnvironment = *local;
    vorlix::VorlixApp app(std::move(options));
    app.start();
    app.acceptOpenedURLs();
    // A file written and synced to disk, which the first window need not wait for.
    app.runAfterFirstFrame([] {
        try {
            vorlix::OpenedURLChannel::installDesktopEntry(QCoreApplication::applicationFilePath().toStdString());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "vorlix: the desktop entry could not be written: %s\n", error.what());
        }
    });
    for (const QUrl& url : opened)
        app.openURL(url);
    const int status = QApplication::exec();
    // The database is the application object's: its filling ends before that object goes.
    fontConfiguration.wait();
    return status;
}
