/*
 * Fetches the on or off URL through MarkerHttp and settles only after success, so a failed request
 * returns without the extra wait.
 */
#include "core/structuredlight/MarkerURL.h"

#include "core/structuredlight/MarkerControl.h"
#include "core/structuredlight/MarkerHttp.h"

MarkerURL::MarkerURL()
    : duration(1000)
{
}

bool MarkerURL::fetch(const QString& url)
{
    if (url.isEmpty() || !MarkerHttp::get(url))
        return false;
    MarkerControl::wait(duration);
    return true;
}

bool MarkerURL::switchOn()
{
    return fetch(onUrl);
}

bool MarkerURL::switchOff()
{
    return fetch(offUrl);
}
