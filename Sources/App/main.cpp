#include "App/Entry/ServiceOverride.h"
#include "App/Entry/VorlixApp.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorlix"));
    QApplication::setOrganizationDomain(QStringLiteral("vorlix.app"));

    vorlix::VorlixApp::Options options;
    try {
        if (const auto local = vorlix::ServiceOverride::fromProcessEnvironment())
            options.serviceEnvironment = *local;
    } catch (const vorlix::ServiceOverride::InvalidServiceURL& error) {
        std::fprintf(stderr, "vorlix: %s\n", error.description().c_str());
        return 2;
    }
    vorlix::VorlixApp app(std::move(options));
    app.start();
    return QApplication::exec();
}
