#pragma once

#include <curl/curl.h>

#include <string>

namespace vorlix {

// What is done with libcurl goes through a library of its own (Net/CurlLibrary/), loaded when
// a client makes its first request (CurlTransferSet::multi), so that no program loads curl and
// all it brings (Kerberos, LDAP, SSH, RTMP with GnuTLS, IDN, brotli) at its start, before it
// has anything to send. The library exports one function, which returns these: curl's own
// functions, by their names without the prefix.
struct CurlFunctions {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_multi_init) multiInit;
    decltype(&curl_multi_cleanup) multiCleanup;
    decltype(&curl_multi_setopt) multiSetopt;
    decltype(&curl_multi_add_handle) multiAddHandle;
    decltype(&curl_multi_remove_handle) multiRemoveHandle;
    decltype(&curl_multi_socket_action) multiSocketAction;
    decltype(&curl_multi_info_read) multiInfoRead;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_pause) easyPause;
    decltype(&curl_easy_strerror) easyStrerror;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
};

inline constexpr const char* curlLibraryName = "libvorlix-curl.so";
inline constexpr const char* curlLibraryEntryPoint = "vorlixCurlFunctions";

// The library's functions, loaded by the first call that finds the library (from any thread);
// null when it cannot be loaded, with the reason, which is also logged, in `failure`. A call
// after a failure looks again: a library installed meanwhile is found.
const CurlFunctions* loadCurl(std::string& failure);
// Them, for code that holds a transfer set (which could not have been made without them).
const CurlFunctions& curl();

} // namespace vorlix
