/*
 * Builds the shown run status from a slot's internal one or from JSON, and encodes and hashes it.
 * Both routes to a failed status end in `error`, which fills the failure, so a failure and
 * `Case::error` go together. Encoding, decoding and hashing take the case first and look at text,
 * kind and host error only for a failure.
 */
#include "BuildPipeline/Run/RunStatus.h"

#include "Base/Core/Hashing.h"

namespace vorlix {

RunStatus RunStatus::error(std::string message, ErrorKind kind, std::optional<SimulatorHostError> simulatorHostError)
{
    RunStatus status(Case::error);
    status.m_failure = Failure { std::move(message), kind, std::move(simulatorHostError) };
    return status;
}

// The task of a running status is dropped here, which leaves plain values that can be compared and
// coded. Starting as idle only gives the visit a whole object to overwrite; for errors `*this =
// error(...)` replaces case and failure together. A build error described as "x" ends with message
// "x", kind build and no host error.
RunStatus::RunStatus(const InternalRunStatus& status)
    : m_case(Case::idle)
{
    std::visit(
        [this]<class C>(const C& value) {
            using S = InternalRunStatus;
            // The final `else` takes what the tests before it leave, which is `S::Error`, so a new
            // alternative needs a branch of its own.
            if constexpr (std::is_same_v<C, S::Idle>)
                m_case = Case::idle;
            else if constexpr (std::is_same_v<C, S::PreparingDevice>)
                m_case = Case::preparingDevice;
            else if constexpr (std::is_same_v<C, S::LimitedByBudget>)
                m_case = Case::limitedByBudget;
            else if constexpr (std::is_same_v<C, S::Building>)
                m_case = Case::building;
            else if constexpr (std::is_same_v<C, S::Running>)
                m_case = Case::running;
            else if constexpr (std::is_same_v<C, S::BuildError>)
                *this = error(value.error.displayDescription(), ErrorKind::build);
            else
                *this = error(value.error.displayDescription(), ErrorKind::runtime,
                    value.error.errorCase() == RunDestinationError::Case::simulatorHostError ? value.error.hostError() : std::nullopt);
        },
        status.value);
}

std::optional<std::string> RunStatus::errorMessage() const
{
    return m_failure ? std::optional<std::string>(m_failure->message) : std::nullopt;
}

std::optional<RunStatus::ErrorKind> RunStatus::errorKind() const
{
    return m_failure ? std::optional<ErrorKind>(m_failure->kind) : std::nullopt;
}

JSON JSONCodec<RunStatus>::encode(const RunStatus& status, const Encoding& e)
{
    JSON object = JSON::object();
    object["type"] = std::string(rawValue(status.statusCase()));
    if (const auto& failure = status.failure()) {
        object["message"] = failure->message;
        object["kind"] = std::string(rawValue(failure->kind));
        // The key is left out when there is no host error, which is why decoding reads it with
        // `decodeIfPresent`.
        if (failure->simulatorHostError)
            object["simulatorHostError"] = e.encode(*failure->simulatorHostError);
    }
    return object;
}

RunStatus JSONCodec<RunStatus>::decode(const Decoding& d)
{
    // The plain cases return at once and ignore other keys; only an error goes on to read its
    // message and kind.
    switch (d.decode<RunStatus::Case>("type")) {
    case RunStatus::Case::idle: return RunStatus::idle();
    case RunStatus::Case::preparingDevice: return RunStatus::preparingDevice();
    case RunStatus::Case::limitedByBudget: return RunStatus::limitedByBudget();
    case RunStatus::Case::building: return RunStatus::building();
    case RunStatus::Case::running: return RunStatus::running();
    case RunStatus::Case::error: break;
    }
    auto message = d.decode<std::string>("message");
    const auto kind = d.decode<RunStatus::ErrorKind>("kind");
    return RunStatus::error(std::move(message), kind, d.decodeIfPresent<SimulatorHostError>("simulatorHostError"));
}

} // namespace vorlix

std::size_t std::hash<vorlix::RunStatus>::operator()(const vorlix::RunStatus& status) const
{
    using vorlix::hashCombine;
    std::size_t seed = std::hash<int>()(static_cast<int>(status.statusCase()));
    if (const auto& failure = status.failure()) {
        seed = hashCombine(seed, std::hash<std::string>()(failure->message));
        seed = hashCombine(seed, std::hash<std::string_view>()(vorlix::rawValue(failure->kind)));
        // Mixes in presence before content. The hash draws on the same fields as the defaulted
        // `==`, so a new member belongs in both.
        seed = hashCombine(seed, failure->simulatorHostError ? 1 : 0);
        if (failure->simulatorHostError)
            seed = hashCombine(seed, std::hash<vorlix::SimulatorHostError>()(*failure->simulatorHostError));
    }
    return seed;
}
