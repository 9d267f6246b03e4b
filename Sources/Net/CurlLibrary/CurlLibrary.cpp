// The HTTP library (Net/HTTP/CurlLibrary.h): the only thing that links libcurl.
#include "Net/HTTP/CurlLibrary.h"

// Exported with C linkage so that its plain name can be looked up: it must stay the same as
// curlLibraryEntryPoint.
extern "C" __attribute__((visibility("default"))) const vorlix::CurlFunctions* vorlixCurlFunctions()
{
    // Static, so the pointer handed out outlives the call. A function added to CurlFunctions has
    // to be named here too, in the order of its declaration, or its pointer stays null.
    static const vorlix::CurlFunctions functions {
        .globalInit = &curl_global_init,
        .multiInit = &curl_multi_init,
        .multiCleanup = &curl_multi_cleanup,
        .multiSetopt = &curl_multi_setopt,
        .multiAddHandle = &curl_multi_add_handle,
        .multiRemoveHandle = &curl_multi_remove_handle,
        .multiSocketAction = &curl_multi_socket_action,
        .multiInfoRead = &curl_multi_info_read,
        .easyInit = &curl_easy_init,
        .easyCleanup = &curl_easy_cleanup,
        .easySetopt = &curl_easy_setopt,
        .easyGetinfo = &curl_easy_getinfo,
        .easyPause = &curl_easy_pause,
        .easyStrerror = &curl_easy_strerror,
        .slistAppend = &curl_slist_append,
        .slistFreeAll = &curl_slist_free_all,
    };
    return &functions;
}
