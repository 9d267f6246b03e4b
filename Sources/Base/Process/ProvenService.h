#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Error.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// This user's local service as the programs we start reach it. Its port is no proof of who
// listens there: once the service has gone (a crash, a kill), any program may take the port,
// another user's too. The process that holds the service (LocalServiceLease, in the network
// layer) installs the gate here, and every caller that hands a program the service's address
// with a credential (the agents' model address, git's remote with its header lines) asks it
// first: the address comes back once a service of this user's has proved itself, at the port it
// listens on now, which may not be the one the address named.
namespace ProvenService {

// What the gate is asked: an absolute URL. `address` answers the URL to use once the service
// it names has proved itself, or throws NotProven; `addressNow` answers it without waiting,
// and none while that service is not proven.
struct Gate {
    std::function<Task<std::string>(std::string url, std::stop_token stop)> address;
    std::function<std::optional<std::string>(const std::string& url)> addressNow;
};

// No service of this user's proved itself in time at the address: nothing went there.
class NotProven : public Error {
public:
    explicit NotProven(std::string detail) : m_detail(std::move(detail)) { }
    std::string description() const override;
    std::string displayDescription() const override;

private:
    std::string m_detail;
};

// One gate per process; an empty one takes it away. Main thread only.
void install(Gate gate);
void uninstall();

// `url` as a program may be given it now: as it is while no gate is installed (nothing of this
// process holds a local service) and for an address the gate does not cover. Throws NotProven,
// or CancelledError on a stop.
Task<std::string> address(std::string url, std::stop_token stop = {});
// The same without waiting: none while the service the URL names has not proved itself.
std::optional<std::string> addressNow(const std::string& url);

// Lives as long as something holds the proven address (a program started with it): told once
// the service is lost, at once, before whatever takes the port next can be reached. Main thread.
class LossWatch {
public:
    explicit LossWatch(std::function<void()> onLoss);
    ~LossWatch();
    LossWatch(const LossWatch&) = delete;
    LossWatch& operator=(const LossWatch&) = delete;

private:
    friend void lost();
    std::function<void()> m_onLoss;
};

// Said by whoever installed the gate: the service it had proved is lost. Every LossWatch is
// told, in the order they were made.
void lost();

} // namespace ProvenService

} // namespace vorlix
