/*
 * Turns text into embedding vectors by calling MediaAnalysisServices objects by name. The make()
 * functions load the framework, find the class and build a wrapped object. performRequests() then
 * sends requests and inputs to the service on the PrivateObjectActor and suspends until
 * completion, failure or cancellation ends a shared RequestWait. Results are not passed back by
 * that wait: they are read afterwards from the request objects, where embeddingVector() checks the
 * bytes of the first result and widens them to floats.
 */
#include "Docs/Bridge/TextEmbedding.h"

#include "Base/Async/Resumption.h"
#include "Docs/Bridge/BridgeError.h"
#include "Docs/Bridge/HalfPrecision.h"
#include "Docs/Bridge/PlatformError.h"
#include "Docs/Bridge/PrivateObjectActor.h"

#include <cstdint>
#include <mutex>
#include <utility>

namespace vorlix {

namespace {

constexpr const char* kNoEmbeddingData = "MediaAnalysisServices completed without returning embedding data.";

// The wait of one performRequests(): ends exactly once, whoever ends it first.
struct RequestWait {
    std::mutex mutex;
    bool ended = false;
    std::exception_ptr error;
    Resumption resumption;

    // The first caller decides the outcome; later calls return without touching the error or
    // firing again. This matters because completion, a bad request ID and cancellation can all
    // arrive for one wait.
    void end(std::exception_ptr failure)
    {
        {
            std::lock_guard lock(mutex);
            if (ended)
                return;
            ended = true;
            error = std::move(failure);
        }
        // Fired after the lock is released, since the resumed coroutine takes the same mutex to
        // read the error.
        resumption.fire();
    }
};

// Copies the shared references, so the objects stay alive even if the wrappers go away during the
// wait.
std::vector<ObjectRef> basesOf(const auto& wrappers)
{
    std::vector<ObjectRef> bases;
    bases.reserve(wrappers.size());
    for (const auto& wrapper : wrappers)
        bases.push_back(wrapper.base());
    return bases;
}

void startRequests(
    const ObjectRef& service, std::vector<ObjectRef> requests, std::vector<ObjectRef> inputs, const std::shared_ptr<RequestWait>& wait)
{
    // The block only ends the wait: a request that failed inside the service shows up later
    // as missing results.
    auto completion = makeObject<PlatformBlock>([wait] { wait->end(nullptr); });
    try {
        // The look-up and the call both run inside the catcher, so an exception raised by the
        // service ends the wait instead of leaving the caller suspended.
        catchPlatformException([&] {
            auto perform = PrivateObject::instanceMethodImplementation(service, "performRequests:textInputs:completionHandler:");
            if (!perform) {
                wait->end(std::make_exception_ptr(BridgeError(
                    BridgeErrorCode::selectorUnavailable, "Missing -performRequests:textInputs:completionHandler: on MADService")));
                return;
            }
            Invocation invocation { { platformList(std::move(requests)), platformList(std::move(inputs)), completion } };
            const ObjectRef answer = (*perform)(service, invocation);
            // An answer that is not a number leaves 0, which counts as accepted; only negative IDs
            // fail. The value is narrowed to 32 bits first, so 4294967295 becomes -1 and is
            // rejected. If the completion block has already run, this failure is ignored.
            std::int32_t requestID = 0;
            if (auto number = std::dynamic_pointer_cast<PlatformNumber>(answer))
                requestID = static_cast<std::int32_t>(number->integerValue());
            if (requestID < 0)
                wait->end(std::make_exception_ptr(
                    BridgeError(BridgeErrorCode::operationFailed, "MADService returned invalid request ID " + std::to_string(requestID))));
        });
    } catch (const PlatformError& exception) {
        wait->end(std::make_exception_ptr(
            BridgeError(BridgeErrorCode::operationFailed, exceptionFailureMessage(exception), std::current_exception())));
    }
}

Task<void> performOn(ObjectRef service, std::vector<ObjectRef> requests, std::vector<ObjectRef> inputs, std::stop_token stop)
{
    // Shared by the coroutine, the stop callback and the completion block, because the block may
    // be called after the coroutine has finished.
    auto wait = std::make_shared<RequestWait>();
    // If stop was already requested, the callback runs right here. Cancelling ends only this wait:
    // requests are still started or left running, and their later completion is ignored.
    std::stop_callback onStop(stop, [wait] { wait->end(std::make_exception_ptr(CancelledError())); });
    // Named, not a temporary inside co_await: g++ 12 destroys such a closure's captures twice.
    auto start = [service, requests = std::move(requests), inputs = std::move(inputs), wait]() mutable {
        startRequests(service, std::move(requests), std::move(inputs), wait);
    };
    // Returns once the requests have been handed over, so the actor is free for other calls during
    // the wait on the next line.
    co_await PrivateObjectActor::shared().run(std::move(start));
    co_await wait->resumption;
    // Taken out rather than copied: the actor's thread may let go of the wait last, and the
    // exception, read here, must not be destroyed there.
    std::exception_ptr error;
    {
        std::lock_guard lock(wait->mutex);
        error = std::exchange(wait->error, nullptr);
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace

// The exception's own text is used only to choose between two fixed messages and is not returned.
// The reason entry wins over the localized description when both exist.
std::string exceptionFailureMessage(const PlatformError& runtimeException)
{
    std::string reason = runtimeException.localizedDescription();
    if (auto it = runtimeException.userInfo().find(kExceptionReasonKey); it != runtimeException.userInfo().end())
        reason = it->second;
    if (reason.find("nil path argument") != std::string::npos)
        return "MediaAnalysisServices failed to bootstrap its XPC connection.";
    return "Objective-C exception while calling MediaAnalysisServices.";
}

MADServiceObject MADServiceObject::make()
{
    mediaAnalysisFramework();
    const auto cls = requireClass("MADService");
    // The object comes from the class method "service", not from alloc and init, and a null answer
    // is an error.
    auto service = classMethodImplementation("service", cls);
    if (!service)
        throw BridgeError(BridgeErrorCode::selectorUnavailable, "Missing +service on MADService");
    Invocation invocation;
    ObjectRef object = (*service)(cls, invocation);
    if (!object)
        throw BridgeError(BridgeErrorCode::operationFailed, "Failed to create MADService via +service");
    return MADServiceObject(std::move(object));
}

Task<void> MADServiceObject::performRequests(
    std::vector<MADTextEmbeddingRequestObject> requests, std::vector<MADTextInputObject> textInputs, std::stop_token stop) const
{
    // Not a coroutine itself: everything the work needs is copied out of this wrapper first.
    return performOn(base(), basesOf(requests), basesOf(textInputs), std::move(stop));
}

MADTextEmbeddingRequestObject MADTextEmbeddingRequestObject::make()
{
    mediaAnalysisFramework();
    const std::string name = "MADTextEmbeddingRequest";
    const auto cls = requireClass(name);
    if (!cls->derivesFromNSObject())
        throw BridgeError(BridgeErrorCode::classUnavailable, name + " is not an NSObject subclass");
    ObjectRef instance = allocateInstance(cls, name);
    // Every NSObject answers -init; a class that adds nothing keeps the allocated object.
    if (auto init = instanceMethodImplementation(instance, "init")) {
        Invocation invocation;
        // The answer of init replaces the allocated object, as an initialiser may return a
        // different one.
        instance = (*init)(instance, invocation);
    }
    return MADTextEmbeddingRequestObject(std::move(instance));
}

std::vector<MADTextEmbeddingResultObject> MADTextEmbeddingRequestObject::embeddingResults() const
{
    std::vector<Result> results;
    for (auto& element : objectList("embeddingResults"))
        results.emplace_back(std::move(element));
    return results;
}

// Only the first result is used. For example, 1024 bytes hold 512 half-precision values and become
// 2048 bytes of floats.
Data MADTextEmbeddingRequestObject::embeddingVector() const
{
    const auto results = embeddingResults();
    if (results.empty())
        throw BridgeError(BridgeErrorCode::operationFailed, kNoEmbeddingData);
    const Data halves = results.front().embeddingData();
    if (halves.empty())
        throw BridgeError(BridgeErrorCode::operationFailed, kNoEmbeddingData);
    // Checked before dividing, as an odd size such as 5 would otherwise be rounded down to 2
    // values and lose a byte.
    if (halves.size() % 2 != 0)
        throw BridgeError(BridgeErrorCode::invalidEmbedding,
            "Embedding byte count mismatch: expected a multiple of 2, got " + std::to_string(halves.size()));
    const std::size_t count = halves.size() / 2;
    const long long declared = results.front().elementCount();
    // A declared count of 0 or less is taken as not stated and skips the check. With 512 declared
    // and 1000 bytes received, the error says expected 512, got 500.
    if (declared > 0 && static_cast<unsigned long long>(declared) != count)
        throw BridgeError(BridgeErrorCode::invalidEmbedding,
            "Embedding element count mismatch: expected " + std::to_string(declared) + ", got " + std::to_string(count));
    Data floats(4 * count);
    widenHalves(halves.data(), count, floats.data());
    return floats;
}

MADTextInputObject MADTextInputObject::make(const std::string& text)
{
    mediaAnalysisFramework();
    const std::string name = "MADTextInput";
    const auto cls = requireClass(name);
    ObjectRef instance = allocateInstance(cls, name);
    // Unlike the request's plain init, this initialiser carries the text, so its absence is an
    // error rather than a step to skip.
    auto init = instanceMethodImplementation(instance, "initWithText:");
    if (!init)
        throw BridgeError(BridgeErrorCode::selectorUnavailable, "Missing -initWithText: on MADTextInput");
    Invocation invocation { { platformString(text) } };
    ObjectRef input = (*init)(instance, invocation);
    if (!input)
        throw BridgeError(BridgeErrorCode::operationFailed, "Failed to create MADTextInput");
    return MADTextInputObject(std::move(input));
}

} // namespace vorlix
