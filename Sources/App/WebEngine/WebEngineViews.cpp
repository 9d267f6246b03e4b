#include "App/WebEngine/WebEngineViews.h"

#include "Base/Logging/Logger.h"
#include "Net/Environment/VorlixClientEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

namespace vorlix {

namespace {

const Logger& viewsLogger()
{
    static const Logger logger("app.vorlix.vorlix", "WebEngineViews");
    return logger;
}

// Loaded after the application object, the engine says so twice, and both are expected here:
// the library starts the engine's graphics sharing itself (see WebEngineLibrary.cpp).
QtMessageHandler previousHandler = nullptr;

void quietLateStart(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg
        && (message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin."))
            || message.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set before"))))
        return;
    // Never none: Qt hands back its default handler when no other was installed.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Beside the program and nowhere else: a path into the folder it was built in would still be
// there once it is installed elsewhere, and load whatever that folder then holds. The build
// puts a link to the library beside the test programs that show pages.
QStringList candidates()
{
    return { QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(WebEngineViews::libraryName)) };
}

WebEngineViews* load()
{
    QStringList failures;
    for (const QString& path : candidates()) {
        if (!QFileInfo::exists(path))
            continue;
        QLibrary library(path);
        previousHandler = qInstallMessageHandler(quietLateStart);
        const bool loaded = library.load();
        using Entry = WebEngineViews* (*)();
        auto entry = loaded ? reinterpret_cast<Entry>(library.resolve(WebEngineViews::entryPoint)) : nullptr;
        WebEngineViews* views = entry ? entry() : nullptr;
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
        if (views) {
            // Before any profile exists, which fixes the engine's schemes: the local service's
            // sign-in callback, which the sign-in browser's pages end on (SignInBrowser).
            views->registerHostScheme(VorlixClientEnvironment::local.authCallbackURL().scheme().toUtf8());
            return views;
        }
        failures << (loaded ? QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(WebEngineViews::entryPoint))
                            : library.errorString());
        // Left loaded even without its entry point: the engine may have started with it.
    }
    if (failures.isEmpty())
        failures << QStringLiteral("no %1 beside %2")
                        .arg(QString::fromLatin1(WebEngineViews::libraryName), QCoreApplication::applicationDirPath());
    viewsLogger().error("The web engine's pages cannot be loaded: {}", failures.join(QStringLiteral("; ")).toStdString());
    return nullptr;
}

} // namespace

WebEngineViews* WebEngineViews::shared()
{
    static WebEngineViews* const views = load();
    return views;
}

} // namespace vorlix
