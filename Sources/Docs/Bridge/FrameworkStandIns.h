#pragma once

#include "Docs/Bridge/PlatformRuntime.h"

#include <string>

namespace vorlix {

// What loading a private framework does on this platform: registers the stand-in classes of
// that framework. False for a framework we have no stand-in for.
bool registerFrameworkStandIn(const std::string& frameworkName, PlatformRuntime& runtime);

// MediaAnalysisServices: "MADService" embeds each text input with textEmbedding() and hands
// the halves over in "embeddingData" with "elementCount"; its completion runs on a worker.
void registerMediaAnalysisStandIn(PlatformRuntime& runtime);
// VectorSearch: "VSKClient" over the SQLite "index.sql" of its base directory.
void registerVectorSearchStandIn(PlatformRuntime& runtime);

// The +alloc every stand-in class answers: a bare instance of the receiving class.
ObjectRef allocateStandIn(const ObjectRef& receiver, Invocation& invocation);

} // namespace vorlix
