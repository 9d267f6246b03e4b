#pragma once

#include "Foundation/Settings/UserDefaultsProperty.h"
#include "UIShared/Bindings/Binding.h"

#include <memory>

namespace vorlix {

// A view's binding to a typed setting: reads the stored value or the setting's default, writes
// through the setting's own writer, and tells of changes made by anyone to the store. `store`
// absent means the application's standard settings.
template<UserDefaultsProperty P>
Binding<typename P::Value> settingBinding(std::shared_ptr<UserDefaults> store = {})
{
    if (!store)
        store = UserDefaults::standard();
    return Binding<typename P::Value>([store] { return settingValue<P>(*store); },
        [store](typename P::Value value) { setSettingValue<P>(*store, value); },
        [store](std::function<void()> onChange) {
            auto observation = std::make_shared<UserDefaults::Observation>(
                store->observe(P::key, [onChange](const std::optional<UserDefaults::Value>&) { onChange(); }));
            return ObservableSubscription([observation] { observation->cancel(); });
        });
}

} // namespace vorlix
