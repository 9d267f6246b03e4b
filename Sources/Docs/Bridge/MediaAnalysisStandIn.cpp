/*
 * Answers text embedding requests inside the process, through classes registered with the runtime.
 * A caller wraps texts in input objects and passes them, with request objects and a block, to the
 * service. The service computes the embeddings on the calling thread, stores the results on the
 * requests and only then queues the block; the block gets no arguments, so results are read from
 * the requests.
 */
#include "Docs/Bridge/FrameworkStandIns.h"
#include "Docs/Bridge/HalfPrecision.h"
#include "Docs/Bridge/PrivateObject.h"
#include "Docs/Bridge/TextEmbeddingModel.h"

#include <QThreadPool>

#include <atomic>
#include <cstring>

namespace vorlix {

namespace {

// Two bytes per value in machine byte order, the layout widenHalves() reads: 3 floats become 6
// bytes.
Data halvesOf(const std::vector<float>& vector)
{
    Data bytes(vector.size() * 2);
    for (std::size_t i = 0; i < vector.size(); ++i) {
        const std::uint16_t half = floatToHalf(vector[i]);
        std::memcpy(bytes.data() + 2 * i, &half, sizeof half);
    }
    return bytes;
}

ObjectRef performRequests(const ObjectRef&, Invocation& invocation)
{
    // Shared by all service instances; atomic, so concurrent calls don't draw the same number.
    static std::atomic<int> nextRequestID { 1 };
    auto requests = std::dynamic_pointer_cast<PlatformArray>(invocation.argument(0));
    auto inputs = std::dynamic_pointer_cast<PlatformArray>(invocation.argument(1));
    auto completion = std::dynamic_pointer_cast<PlatformBlock>(invocation.argument(2));
    // The casts give null for a missing argument and for one of the wrong type alike. Throwing
    // here leaves the requests untouched and the block unqueued.
    if (!requests || !inputs || !completion)
        throw PlatformException("NSInvalidArgumentException", "performRequests:textInputs:completionHandler: takes two lists and a block");

    const auto resultClass = PlatformRuntime::shared().classNamed("MADTextEmbeddingResult");
    std::vector<ObjectRef> results;
    // One result per input, in input order. A null input or one without a string is embedded as
    // empty text rather than dropped, so positions still match.
    for (const auto& input : inputs->elements()) {
        const ObjectRef text = input ? input->valueForKey("text") : nullptr;
        const auto* value = stringIn(text);
        auto result
            = std::make_shared<PlatformInstance>(resultClass ? resultClass : std::make_shared<PlatformClass>("MADTextEmbeddingResult"));
        const auto vector = textEmbedding(value ? *value : std::string());
        result->setValue("embeddingData", makeObject<PlatformData>(halvesOf(vector)));
        result->setValue("elementCount", platformNumber(static_cast<double>(vector.size())));
        results.push_back(std::move(result));
    }
    // Each request receives the full result list, and the result objects are shared between
    // requests. Elements that are not a PlatformInstance are passed over.
    for (const auto& request : requests->elements()) {
        if (auto instance = std::dynamic_pointer_cast<PlatformInstance>(request))
            instance->setValue("embeddingResults", platformList(results));
    }
    // The service answers on a thread of its own, after the request has been started.
    QThreadPool::globalInstance()->start([completion] { (*completion)(); });
    // The block may already have run on its worker by the time the caller sees this number.
    return platformNumber(nextRequestID++);
}

} // namespace

void registerMediaAnalysisStandIn(PlatformRuntime& runtime)
{
    auto service = std::make_shared<PlatformClass>("MADService");
    service->setClassMethod("alloc", allocateStandIn);
    // Same function as "alloc", so each call makes a new instance rather than returning a shared
    // one.
    service->setClassMethod("service", allocateStandIn);
    service->setInstanceMethod("performRequests:textInputs:completionHandler:", performRequests);
    runtime.registerClass(service);

    auto request = std::make_shared<PlatformClass>("MADTextEmbeddingRequest");
    request->setClassMethod("alloc", allocateStandIn);
    request->setInstanceMethod("init", [](const ObjectRef& receiver, Invocation&) { return receiver; });
    runtime.registerClass(request);

    auto input = std::make_shared<PlatformClass>("MADTextInput");
    input->setClassMethod("alloc", allocateStandIn);
    input->setInstanceMethod("initWithText:", [](const ObjectRef& receiver, Invocation& invocation) -> ObjectRef {
        auto instance = std::dynamic_pointer_cast<PlatformInstance>(receiver);
        // Null tells the caller that initialisation failed. The key "text" set below is the one
        // performRequests() reads.
        if (!instance || !stringIn(invocation.argument(0)))
            return nullptr;
        instance->setValue("text", invocation.argument(0));
        return receiver;
    });
    runtime.registerClass(input);

    runtime.registerClass(std::make_shared<PlatformClass>("MADTextEmbeddingResult"));
}

} // namespace vorlix
