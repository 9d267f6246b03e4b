/*
 * Keeps a single holder of the curl library for the whole process: loadCurl loads the table
 * through it, and curl() reads the table from it.
 */
#include "Net/HTTP/CurlLibrary.h"

#include "Base/Core/OwnLibrary.h"

namespace vorlix {

namespace {

KeptOwnLibrary<CurlFunctions>& curlLibrary()
{
    // A local static, so the holder is not made before the first call.
    static KeptOwnLibrary<CurlFunctions> kept(
        { curlLibraryName, curlLibraryEntryPoint, VORLIX_CURL_LIBRARY }, "HTTP library", Logger("Net", "CurlLibrary"));
    return kept;
}

} // namespace

const CurlFunctions* loadCurl(std::string& failure)
{
    return curlLibrary().load(failure);
}

const CurlFunctions& curl()
{
    return curlLibrary().table();
}

} // namespace vorlix
