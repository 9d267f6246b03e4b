/*
 * Keeps the runtime file that tells an app where a local service listens and how to check it.
 * publish() writes a record with a new secret and withdraw() removes it; findRunning() reads it
 * back and asks the recorded port for the HMAC of a challenge under that secret. Its request
 * carries only the challenge, not the secret. A file that fails a check in read() counts as no
 * record.
 */
#include "Net/LocalService/LocalServiceRuntime.h"

#include "Base/Core/Error.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PrivateDirectory.h"
#include "Base/Files/UniqueFd.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Core/Crypto.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <cctype>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

// A record is a line of JSON; anything longer is not one of ours.
constexpr std::size_t largestRecord = 4096;

fs::path runtimeFolder()
{
    return AppPaths::runtime() / "vorlix-local-service";
}

std::optional<std::string> readPrivateFile(const fs::path& path)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!file)
        return std::nullopt;
    struct stat status {};
    // The checks look at the open descriptor, not the path, so they hold for the very file that is
    // read below. A mode of 0600 passes; 0640 leaves 040 under the mask and is refused.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0
        || status.st_size > static_cast<off_t>(largestRecord))
        return std::nullopt;
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::read(file.get(), text.data() + done, text.size() - done);
        if (count <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(count);
    }
    return text;
}

} // namespace

fs::path LocalServiceRuntime::file()
{
    return runtimeFolder() / "service.json";
}

LocalServiceRuntime::Record LocalServiceRuntime::publish(quint16 port, quint16 webPort)
{
    // read() refuses port 0 and a secret under 32 characters, so a record must keep to both to be
    // found again; a webPort of 0 is accepted.
    Record record { static_cast<qint64>(::getpid()), port, webPort, randomHex(32) };
    PrivateDirectory::create(runtimeFolder());
    AtomicFile::write(file(),
        writeJSON(JSON { { "pid", record.pid }, { "port", record.port }, { "web_port", record.webPort }, { "secret", record.secret } }),
        FileAccess::OwnerOnly);
    return record;
}

void LocalServiceRuntime::withdraw(const Record& record)
{
    const auto current = read();
    // The pid alone could match a later process that was given the same number; the secret is made
    // anew by each publish().
    if (!current || current->pid != record.pid || !sameSecret(current->secret, record.secret))
        return;
    std::error_code ignored;
    fs::remove(file(), ignored);
}

std::optional<LocalServiceRuntime::Record> LocalServiceRuntime::read()
{
    const auto text = readPrivateFile(file());
    if (!text)
        return std::nullopt;
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and
    // ends at the next check.
    const JSON document = JSON::parse(*text, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    // The range is checked before the casts to quint16 below, so 65536 is refused and not cut down
    // to 0. A number written as 80.0 is refused too, as it is not stored as an integer.
    const auto number = [&](const char* key, std::int64_t largest) -> std::optional<std::int64_t> {
        const auto found = document.find(key);
        if (found == document.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0 || found->get<std::int64_t>() > largest)
            return std::nullopt;
        return found->get<std::int64_t>();
    };
    const auto pid = number("pid", std::numeric_limits<std::int32_t>::max());
    const auto port = number("port", 65535);
    const auto webPort = number("web_port", 65535);
    const auto secret = document.find("secret");
    if (!pid || !port || *port == 0 || !webPort || secret == document.end() || !secret->is_string() || secret->get<std::string>().size() < 32)
        return std::nullopt;
    return Record { *pid, static_cast<quint16>(*port), static_cast<quint16>(*webPort), secret->get<std::string>() };
}

std::string LocalServiceRuntime::proof(const std::string& secret, const std::string& challenge)
{
    // Qt takes the message first and the key second. The secret's characters are the key as they
    // stand, not decoded from hex; the result is 64 lowercase digits.
    return QMessageAuthenticationCode::hash(QByteArray::fromStdString(challenge), QByteArray::fromStdString(secret), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

bool LocalServiceRuntime::isChallenge(const std::string& challenge)
{
    return !challenge.empty() && challenge.size() <= 128
        && std::all_of(challenge.begin(), challenge.end(), [](unsigned char c) { return std::isxdigit(c); });
}

Task<std::optional<LocalServiceRuntime::Record>> LocalServiceRuntime::findRunning(std::stop_token stop)
{
    const auto record = read();
    if (!record)
        co_return std::nullopt;
    // A fresh challenge each time: an answer seen once proves nothing the next time.
    const std::string challenge = randomHex(32);
    URLSessionHTTPClient::Limits limits;
    limits.transferTimeout = std::chrono::seconds(2);
    limits.requestDeadline = std::chrono::seconds(5);
    limits.maximumBodySize = largestRecord;
    URLSessionHTTPClient client(limits);
    HTTPRequest request;
    request.method = "GET";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1%2?challenge=%3")
            .arg(record->port)
            .arg(QString::fromLatin1(proofPath), QString::fromStdString(challenge)));
    HTTPResponse answer;
    try {
        answer = co_await client.send(std::move(request), stop);
    } catch (const std::exception&) {
        // A stop must reach the caller as a cancellation; any other failure to get an answer
        // counts as no service running.
        if (isCancellation(std::current_exception()))
            throw;
        co_return std::nullopt;
    }
    if (answer.statusCode != 200)
        co_return std::nullopt;
    const JSON body = JSON::parse(answer.body.begin(), answer.body.end(), nullptr, false);
    // The key must be known to exist first, since operator[] on a const document may not be asked
    // for a missing one.
    if (!body.is_object() || !body.contains("proof") || !body["proof"].is_string())
        co_return std::nullopt;
    if (!sameSecret(body["proof"].get<std::string>(), proof(record->secret, challenge)))
        co_return std::nullopt;
    co_return record;
}

} // namespace vorlix
