#include "App/URLActions/URLActionHandler.h"

#include "App/State/ProjectStateManager.h"
#include "Base/Async/Background.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Logging/Console.h"
#include "Base/Text/UTF8.h"
#include "Service/Session/Session.h"

#include <QFileInfo>

#include <fstream>

// A Swift source file opened with the application becomes a new classic project holding its
// text. Nothing is asked and nothing is shown: a failure is one line on standard output.

namespace vorlix {

namespace {

void reportImportFailure(const std::exception_ptr& failure)
{
    Console::line("Failed to import Swift file: " + describeFailure(failure));
}

} // namespace

void URLActionHandler::importSwiftFile(const QUrl& url)
{
    // Exactly "swift", and a name before it: ".swift" is a hidden file without an extension.
    const QFileInfo file(url.toLocalFile());
    if (!url.isLocalFile() || file.suffix() != QLatin1String("swift") || file.completeBaseName().isEmpty())
        return;
    startTask([self = QPointer(this), url](std::stop_token stop) { return runImport(self, url, std::move(stop)); });
}

std::string URLActionHandler::readSwiftFile(const std::filesystem::path& path)
{
    // Only a regular file: a pipe or a device would never end.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        throw FileSystemError("read", path, error.value());
    if (!std::filesystem::is_regular_file(status))
        throw FileSystemError("read", path, std::string("not a regular file"));
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw FileSystemError("read", path, errno);
    std::string text(maximumSwiftFileSize + 1, '\0');
    stream.read(text.data(), std::streamsize(text.size()));
    if (stream.bad())
        throw FileSystemError("read", path, errno);
    text.resize(std::size_t(stream.gcount()));
    if (text.size() > maximumSwiftFileSize)
        throw FileSystemError("read", path, std::string("larger than 10 MiB"));
    if (!isWellFormedUTF8(text))
        throw FileSystemError("read", path, std::string("not valid UTF-8 text"));
    return text;
}

Task<> URLActionHandler::runImport(QPointer<URLActionHandler> self, QUrl url, std::stop_token stop)
{
    const QFileInfo file(url.toLocalFile());
    const std::filesystem::path path = file.filePath().toStdString();
    std::optional<std::string> code;
    // Named first: g++ 12 mishandles a lambda made inside a co_await.
    auto read = [path] { return readSwiftFile(path); };
    try {
        code = co_await runInBackground(std::move(read), stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        reportImportFailure(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    try {
        VorlixClient::Session* session = self->session();
        if (!session || !self->m_environment.stateManager)
            throw GenericError("Not signed in");
        const OpenProject project = co_await self->m_environment.stateManager->createProject(*session, file.completeBaseName().toStdString(), stop);
        if (!self)
            co_return;
        if (const auto* reference = project.reference(); reference && reference->classicProjectID()) {
            // The session of the moment, which a sign-out during the creation takes away.
            session = self->session();
            if (!session)
                throw GenericError("Not signed in");
            co_await session->importProject(*reference->classicProjectID(), std::move(*code), std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, stop);
        }
        if (self)
            self->m_environment.openProjectWindow(project);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        reportImportFailure(std::current_exception());
    }
}

} // namespace vorlix
