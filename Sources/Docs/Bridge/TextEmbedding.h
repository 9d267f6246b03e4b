#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Docs/Bridge/PrivateObject.h"

#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class PlatformError;

// Wrappers of the embedding service's objects. Construction and reading run on
// PrivateObjectActor (inside its run()); performRequests() hops onto it by itself and must be
// awaited from a thread with an event loop.

class MADTextEmbeddingRequestObject : public PrivateObject {
public:
    static MADTextEmbeddingRequestObject make();

    class Result : public PrivateObject {
    public:
        using PrivateObject::PrivateObject;
        Data embeddingData() const { return dataValue("embeddingData"); }
        long long elementCount() const { return integerValue("elementCount"); }
    };

    // In the service's order; empty when the property is absent or not a list.
    std::vector<Result> embeddingResults() const;
    // The first result's half-precision elements widened to 32-bit floats in machine byte
    // order. Meaningful once performRequests() has succeeded.
    Data embeddingVector() const;

private:
    using PrivateObject::PrivateObject;
};
using MADTextEmbeddingResultObject = MADTextEmbeddingRequestObject::Result;

class MADTextInputObject : public PrivateObject {
public:
    static MADTextInputObject make(const std::string& text);

private:
    using PrivateObject::PrivateObject;
};

class MADServiceObject : public PrivateObject {
public:
    static MADServiceObject make();

    // Starts the requests on the actor and waits for the service's completion. Ends at once
    // on a start failure; whatever ends the wait first wins, and a completion that comes
    // later changes nothing. A stop ends the wait with CancelledError.
    Task<void> performRequests(
        std::vector<MADTextEmbeddingRequestObject> requests, std::vector<MADTextInputObject> textInputs, std::stop_token stop = {}) const;

private:
    using PrivateObject::PrivateObject;
};

// The message for an exception raised while starting a request.
std::string exceptionFailureMessage(const PlatformError& runtimeException);

} // namespace vorlix
