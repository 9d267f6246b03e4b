#pragma once

// Included once by each program that shows web pages (the application, the browser tests and
// the screens tests).
// Chromium inside Qt WebEngine frees some of its objects through a base type of another size,
// which AddressSanitizer reports as a new/delete type mismatch and stops on; that one check is
// off in such programs. Every other check stays, and the environment's options still apply.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
