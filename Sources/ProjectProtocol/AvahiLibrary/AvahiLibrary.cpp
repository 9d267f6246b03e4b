// The avahi library (ProjectProtocol/Transport/AvahiLibrary.h): the only thing that links
// avahi's client libraries.
#include "ProjectProtocol/Transport/AvahiLibrary.h"

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name at run time,
// and default visibility exports it even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) const vorlix::AvahiFunctions* vorlixAvahiFunctions()
{
    // Filled once with addresses alone; no avahi function is called here. The designators must
    // keep the order in which AvahiFunctions declares its members, and a pointer member left out
    // would be null.
    static const vorlix::AvahiFunctions functions {
        .clientNew = &avahi_client_new,
        .clientFree = &avahi_client_free,
        .clientErrno = &avahi_client_errno,
        .clientGetHostName = &avahi_client_get_host_name,
        .strerror = &avahi_strerror,
        .free = &avahi_free,
        .age = &avahi_age,
        .alternativeServiceName = &avahi_alternative_service_name,
        .addressSnprint = &avahi_address_snprint,
        .stringListGetNext = &avahi_string_list_get_next,
        .stringListGetText = &avahi_string_list_get_text,
        .stringListGetSize = &avahi_string_list_get_size,
        .entryGroupNew = &avahi_entry_group_new,
        .entryGroupFree = &avahi_entry_group_free,
        .entryGroupGetClient = &avahi_entry_group_get_client,
        .entryGroupIsEmpty = &avahi_entry_group_is_empty,
        .entryGroupReset = &avahi_entry_group_reset,
        .entryGroupCommit = &avahi_entry_group_commit,
        .entryGroupAddService = &avahi_entry_group_add_service,
        .serviceBrowserNew = &avahi_service_browser_new,
        .serviceBrowserFree = &avahi_service_browser_free,
        .serviceResolverNew = &avahi_service_resolver_new,
        .serviceResolverFree = &avahi_service_resolver_free,
    };
    // The table has static storage: callers share it, must not free it, and may use it only while
    // this library stays loaded.
    return &functions;
}
