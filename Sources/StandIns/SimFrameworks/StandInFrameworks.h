#pragma once

#include "Base/JSON/JSONCodec.h"
#include "Platform/ObjectRuntime/RtValue.h"

namespace vorlix {

// Defines the stand-in frameworks' classes with the object runtime: the root classes and the
// bundle class at once, each framework's classes in its module, which a bundle load makes
// visible. Called by the application's entry and by the test fixture; calling it again defines
// the classes anew.
void registerStandInFrameworks();

// A property-list value as the frameworks hand it over.
RtValue rtValueFromJSON(const JSON& value);

namespace standin {
void registerBundleClass();
void registerCoreSimulator();
} // namespace standin

} // namespace vorlix
