// Service interfaces are reached through one slot each. Every logic unit's implementation is
// put into its slot by the composition root (internal/inject.cpp) at start-up; calling through
// an empty slot is a fatal programming error.
//
//   // app/service/admin/config.h
//   class IConfig { ... };
//   IConfig& Config();                       // defined with TARVO_SERVICE_SLOT(IConfig, Config)
//   void RegisterConfig(std::shared_ptr<IConfig> impl);
#pragma once

#include <memory>
#include <string_view>

namespace service {

// Ends the process with "implement not found for interface <name>, forgot register?".
[[noreturn]] void MissingImplementation(std::string_view interfaceName);

template <class I>
class Slot {
public:
    static I& Get(std::string_view name) {
        I* p = impl().get();
        if (!p) MissingImplementation(name);
        return *p;
    }
    static void Set(std::shared_ptr<I> p) { impl() = std::move(p); }
    static bool Has() { return impl() != nullptr; }

private:
    static std::shared_ptr<I>& impl() {
        static std::shared_ptr<I> p;
        return p;
    }
};

}  // namespace service

// Defines the accessor `Accessor()` and `Register<Accessor>(impl)` for interface `Iface`.
#define TARVO_SERVICE_SLOT(Iface, Accessor)                                                       \
    Iface& Accessor() { return ::service::Slot<Iface>::Get(#Iface); }                           \
    void Register##Accessor(std::shared_ptr<Iface> impl) { ::service::Slot<Iface>::Set(std::move(impl)); }
