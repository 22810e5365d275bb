/*
 * Initialises libcurl on the first call and keeps that result.
 */
#include "core/project/CurlGlobal.h"

#include <curl/curl.h>

bool CurlGlobal::ensure()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    return initialised;
}
