#pragma once

#include <QObject>
#include <QPointer>

#include <concepts>

namespace vorlix {

// A narrow interface held weakly: reachable while the object that implements it lives, null
// once it is gone. The implementer is a QObject (the server, a service); the holder needs
// neither its class nor its header.
template<class Interface>
class WeakPort {
public:
    WeakPort() = default;
    template<class Owner>
        requires std::derived_from<Owner, QObject> && std::derived_from<Owner, Interface>
    WeakPort(Owner* owner) : m_owner(owner), m_interface(owner)
    {
    }

    Interface* get() const { return m_owner ? m_interface : nullptr; }
    Interface* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    QPointer<QObject> m_owner;
    Interface* m_interface = nullptr;
};

} // namespace vorlix
