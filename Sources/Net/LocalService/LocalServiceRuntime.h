#pragma once

#include "Base/Async/Task.h"

#include <QtGlobal>

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// The local service this user runs, as its runtime file tells it: a file only this user can
// read (0600, in a 0700 folder of this user's runtime folder) naming the service's ports and a
// secret. A start of the app uses a service it finds listening only when that service answers a
// fresh challenge with the secret's proof; whatever else listens on its ports (another user's
// program, or a stale record's port taken since) cannot, and is never used.
class LocalServiceRuntime {
public:
    struct Record {
        qint64 pid = 0;
        quint16 port = 0;
        // 0 when the service's pages have no port of their own.
        quint16 webPort = 0;
        std::string secret;
    };

    // "vorlix-local-service/service.json" in this user's runtime folder (AppPaths::runtime).
    static std::filesystem::path file();

    // Writes a record for this process with a new secret, in place of any earlier one.
    static Record publish(quint16 port, quint16 webPort);
    // Removes the file while it still holds this record (a later service may have replaced it).
    static void withdraw(const Record& record);
    // The record, when the file is there, this user's, unreadable to others and whole.
    static std::optional<Record> read();

    // What the service answers to a challenge: HMAC-SHA256 of it under the secret, in hex.
    static std::string proof(const std::string& secret, const std::string& challenge);
    // Whether a challenge is one the service answers: 1 to 128 hexadecimal digits.
    static bool isChallenge(const std::string& challenge);
    static constexpr const char* proofPath = "/local-service/proof";
    // An app's hold on the service (LocalServiceLease): asked with a challenge and the lease
    // header, answered with the proof in the proof header and a body that never ends while the
    // service runs. A web page cannot send the header without a preflight the service never
    // grants, so no page can hold the service.
    static constexpr const char* leasePath = "/local-service/lease";
    static constexpr const char* leaseHeader = "X-Vorlix-Lease";
    static constexpr const char* proofHeader = "X-Vorlix-Proof";

    // The record of the service, when one listens at its port and proves it holds its secret.
    static Task<std::optional<Record>> findRunning(std::stop_token stop = {});
};

} // namespace vorlix
