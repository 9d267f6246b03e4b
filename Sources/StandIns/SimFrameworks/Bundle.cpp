#include "Base/Files/PathSafety.h"
#include "Base/Text/Text.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;

std::string pathOf(const RtValue& receiver)
{
    const auto& properties = (*receiver.as<RtObject>())->properties;
    auto it = properties.find("bundlePath");
    return it != properties.end() && it->second.as<std::string>() ? *it->second.as<std::string>() : std::string();
}

// What loading decides from the files: Info.plist names the executable, and the executable is
// the manifest of a module the runtime knows.
std::optional<std::string> moduleInBundle(const fs::path& bundle)
{
    const auto info = readPropertyListFile(bundle / "Resources" / "Info.plist");
    if (!info || !info->is_object())
        return std::nullopt;
    const auto executable = info->find("CFBundleExecutable");
    if (executable == info->end() || !executable->is_string() || !PathSafety::isSingleComponent(executable->get<std::string>()))
        return std::nullopt;
    return ObjectRuntime::moduleOfExecutable(bundle / executable->get<std::string>());
}

} // namespace

void registerBundleClass()
{
    ObjectRuntime::defineClass(ObjectRuntime::rootModule, "NSBundle", "NSObject", [](RtClass& cls) {
        cls.addKey("bundlePath");
        cls.addClassMethod("alloc", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            return ObjectRuntime::makeInstance(*receiver.as<RtClassRef>());
        });
        cls.addInstanceMethod("initWithPath:", { RtKind::text },
            [](const RtValue& receiver, Selector, std::span<const RtValue> arguments) -> RtValue {
                const auto* path = arguments[0].as<std::string>();
                std::error_code error;
                if (!path || !fs::is_directory(*path, error))
                    return {};
                (*receiver.as<RtObject>())->properties["bundlePath"] = *path;
                return receiver;
            });
        cls.addInstanceMethod("load", {}, [](const RtValue& receiver, Selector, std::span<const RtValue>) -> RtValue {
            const auto module = moduleInBundle(pathOf(receiver));
            if (!module)
                return false;
            ObjectRuntime::loadModule(*module);
            return true;
        });
    });
}

} // namespace vorlix::standin
