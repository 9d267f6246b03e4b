#include "App/Entry/FirstPaintReport.h"
#include "App/Entry/LostServiceNotice.h"
#include "App/Entry/ProgramIdentity.h"
#include "App/Entry/QuitOnTermination.h"
#include "App/Entry/ServiceOverride.h"
#include "App/Entry/VorlixApp.h"
#include "App/SignIn/SanitizerOptions.h"
#include "App/SignIn/SignInBrowser.h"
#include "App/URLActions/OpenedURLChannel.h"
#include "Base/Async/Thread.h"
#include "Base/Process/ChildGroupWatchdog.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Net/LocalService/LocalServiceLease.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Keychain/SecretServiceEncryption.h"
#include "Service/MCP/AuthenticationCallbackChannel.h"
#include "Service/Session/KeychainSessionPersistor.h"
#include "StandIns/SimFrameworks/SimulatorStandIn.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "UIShared/Theme/FontPreload.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// The desktop's handler of the sign-in callback's scheme ("--mcp-oauth-callback URL"): the URL
// goes to the running application, whose sign-in waits for it, and this start ends. It never
// becomes a second application. The URL is not printed: it may carry the provider's code.
int handOverSignInCallback(const std::vector<std::string>& arguments)
{
    const QUrl url = arguments.size() > 1 ? QUrl(QString::fromStdString(arguments[1]), QUrl::StrictMode) : QUrl();
    if (!url.isEmpty()
        && (!url.isValid()
            || url.scheme().compare(QLatin1String(vorlix::AuthenticationCallbackChannel::callbackScheme.data()), Qt::CaseInsensitive) != 0)) {
        std::fprintf(stderr, "vorlix: %s takes a %s: address only\n", vorlix::AuthenticationCallbackChannel::callbackArgument.data(),
            vorlix::AuthenticationCallbackChannel::callbackScheme.data());
        return 2;
    }
    if (!vorlix::AuthenticationCallbackChannel::send(url)) {
        std::fprintf(stderr, "vorlix: no running Vorlix is waiting for a sign-in. Start Vorlix and sign in to the server again.\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything reads who the application is: the service's headers, the app
    // information it is sent, About.
    vorlix::ProgramIdentity::declare();
    // A desktop program's terminal shows its warnings and errors. The debug and information lines
    // of its components, and of Qt's, are behind Qt's own switch: the rules of QT_LOGGING_RULES
    // (or of the file QT_LOGGING_CONF names) come after these, and '*=true;qt.*=false' there
    // shows all of the program's own.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == vorlix::AuthenticationCallbackChannel::callbackArgument)
        return handOverSignInCallback(arguments);

    // Checked before anything else starts, so a wrong address stops even a start without a display.
    std::optional<vorlix::VorlixClientEnvironment> local;
    try {
        local = vorlix::ServiceOverride::fromProcessEnvironment();
    } catch (const vorlix::ServiceOverride::InvalidServiceURL& error) {
        std::fprintf(stderr, "vorlix: %s\n", error.description().c_str());
        return 2;
    }

    // One application per user: a start while one runs hands it what it was opened with (or
    // asks it to come forward) and ends. Decided before the window system is reached, so a
    // second start shows nothing of its own.
    std::error_code noDirectory;
    const std::vector<QUrl> opened = vorlix::OpenedURLChannel::urlsFromArguments(arguments, std::filesystem::current_path(noDirectory));
    try {
        switch (vorlix::OpenedURLChannel::handOverOrClaim(opened)) {
        case vorlix::OpenedURLChannel::HandOver::handedOver: return 0;
        case vorlix::OpenedURLChannel::HandOver::becameInstance: break;
        case vorlix::OpenedURLChannel::HandOver::noAnswer:
            std::fprintf(stderr, "vorlix: Vorlix is running already but does not answer; quit it and start Vorlix again\n");
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorlix: %s\n", error.what());
        return 1;
    }

    // From here on, the process groups of the children this application starts (its agents,
    // git, the tools) end when it ends, even when it is killed outright, so that no agent goes
    // on with the service's credentials after it.
    vorlix::ChildGroupWatchdog::watchChildrenOfThisProgram(vorlix::ChildGroupWatchdog::besideThisProgram());

    // Begun before the window system is reached, on threads of their own: the font configuration
    // the first window's text needs, the stored session the start reads from the keychain, and
    // the crypto library that read's session uses (made ready while the read waits on the bus).
    vorlix::FontPreload::Configuration fontConfiguration;
    const vorlix::Keychain::ReadAhead storedSession(vorlix::KeychainSessionPersistor::service, vorlix::KeychainSessionPersistor::account);
    const vorlix::Thread cryptoPreparation([] { vorlix::SecretServiceEncryption::prepare(); });
    vorlix::SignInBrowser::prepareProcess();
    QApplication application(argc, argv);
    // With a session stored, the HTTP library that checks it is loaded meanwhile, on a thread of
    // its own: begun once the application object exists, so that the window system's libraries
    // need not wait for it to load.
    const vorlix::Thread httpPreparation([&storedSession] {
        if (storedSession.found())
            vorlix::URLSessionHTTPClient::prepare();
    });
    QApplication::setApplicationName(QStringLiteral("Vorlix"));
    QApplication::setOrganizationDomain(QStringLiteral("vorlix.app"));
    vorlix::FirstPaintReport::installIfAsked(application, QStringLiteral("Home"));
    // Filled while the stand-ins are set up below.
    fontConfiguration.fillDatabase();

    // The simulator frameworks the app loads by name are the stand-ins', on the system clock,
    // with the simulated-device program beside this one.
    vorlix::SimulatorStandIn::configure({});
    vorlix::registerStandInFrameworks();

    // The launcher's local service is proved again whenever it was lost, before anything goes to
    // its port (or to the port a later start brought a service of this user's up at); the hold
    // also keeps the service running while this application does, and the user is told while
    // none is proven.
    std::optional<vorlix::LocalServiceLease> localServiceLease;
    std::optional<vorlix::LostServiceNotice> lostServiceNotice;
    if (local && local->localPort() && vorlix::ServiceOverride::holdsLocalService()) {
        localServiceLease.emplace(static_cast<quint16>(*local->localPort()));
        lostServiceNotice.emplace(*localServiceLease);
    }

    // The windows' text uses the font database on this thread only once the filling has ended,
    // so the start never has two threads in the font code at once.
    fontConfiguration.wait();

    vorlix::VorlixApp::Options options;
    if (local)
        options.serviceEnvironment = *local;
    vorlix::VorlixApp app(std::move(options));
    app.start();
    app.acceptOpenedURLs();
    // Files written and synced to disk, which the first window need not wait for: the entries
    // that make this program the handler of its links and of the sign-in callback, unless an
    // installation's entries are there already.
    app.runAfterFirstFrame([] {
        const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
        try {
            vorlix::OpenedURLChannel::installDesktopEntry(program);
            vorlix::AuthenticationCallbackChannel::installDesktopEntry(program);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "vorlix: the desktop entry could not be written: %s\n", error.what());
        }
    });
    for (const QUrl& url : opened)
        app.openURL(url);
    const vorlix::QuitOnTermination termination;
    return QApplication::exec();
}
