#include "App/Entry/ServiceOverride.h"
#include "App/Entry/VorlixApp.h"
#include "App/SignIn/SanitizerOptions.h"
#include "App/SignIn/SignInBrowser.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Checked before anything else starts, so a wrong address stops even a start without a display.
    std::optional<vorlix::VorlixClientEnvironment> local;
    try {
        local = vorlix::ServiceOverride::fromProcessEnvironment();
    } catch (const vorlix::ServiceOverride::InvalidServiceURL& error) {
        std::fprintf(stderr, "vorlix: %s\n", error.description().c_str());
        return 2;
    }

    vorlix::SignInBrowser::prepareProcess();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorlix"));
    QApplication::setOrganizationDomain(QStringLiteral("vorlix.app"));

    vorlix::VorlixApp::Options options;
    if (local)
        options.serviceEnvironment = *local;
    vorlix::VorlixApp app(std::move(options));
    app.start();
    return QApplication::exec();
}
