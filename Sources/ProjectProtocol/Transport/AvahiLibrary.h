#pragma once

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/timeval.h>

namespace vorlix {

// What is done with avahi goes through a library of its own (ProjectProtocol/AvahiLibrary/),
// loaded when the first local-network session is made (AvahiSession::make), so that no program
// links avahi's libraries before it hosts or browses on the local network, which it never does
// by itself. The library exports one function, which returns these: avahi's own functions, by
// their names without the prefix.
struct AvahiFunctions {
    decltype(&avahi_client_new) clientNew;
    decltype(&avahi_client_free) clientFree;
    decltype(&avahi_client_errno) clientErrno;
    decltype(&avahi_client_get_host_name) clientGetHostName;
    decltype(&avahi_strerror) strerror;
    decltype(&avahi_free) free;
    decltype(&avahi_age) age;
    decltype(&avahi_alternative_service_name) alternativeServiceName;
    decltype(&avahi_address_snprint) addressSnprint;
    decltype(&avahi_string_list_get_next) stringListGetNext;
    decltype(&avahi_string_list_get_text) stringListGetText;
    decltype(&avahi_string_list_get_size) stringListGetSize;
    decltype(&avahi_entry_group_new) entryGroupNew;
    decltype(&avahi_entry_group_free) entryGroupFree;
    decltype(&avahi_entry_group_get_client) entryGroupGetClient;
    decltype(&avahi_entry_group_is_empty) entryGroupIsEmpty;
    decltype(&avahi_entry_group_reset) entryGroupReset;
    decltype(&avahi_entry_group_commit) entryGroupCommit;
    decltype(&avahi_entry_group_add_service) entryGroupAddService;
    decltype(&avahi_service_browser_new) serviceBrowserNew;
    decltype(&avahi_service_browser_free) serviceBrowserFree;
    decltype(&avahi_service_resolver_new) serviceResolverNew;
    decltype(&avahi_service_resolver_free) serviceResolverFree;
};

inline constexpr const char* avahiLibraryName = "libvorlix-avahi.so";
inline constexpr const char* avahiLibraryEntryPoint = "vorlixAvahiFunctions";

// The library's functions, loaded at the first call (once, from any thread); null when it
// cannot be loaded, which is logged.
const AvahiFunctions* loadAvahi();
// Them, for code that holds a session (which could not have been made without them).
const AvahiFunctions& avahi();

} // namespace vorlix
