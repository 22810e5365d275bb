/*
 * Keeps one process-wide error text and code behind a mutex, so that the two are stored and
 * cleared together.
 */
#include "platform/mpcdi/ErrorHelper.h"

#include <mutex>

namespace mpcdi {

namespace {
std::mutex errorMutex;
std::string lastText;
MPCDI_Error lastCode = MPCDI_SUCCESS;
} // namespace

void ErrorHelper::SetLastError(MPCDI_Error code, const std::string& text)
{
    std::lock_guard<std::mutex> lock(errorMutex);
    lastCode = code;
    lastText = text;
}

std::string ErrorHelper::GetLastError(bool clear)
{
    std::lock_guard<std::mutex> lock(errorMutex);
    std::string text = lastText;
    // The copy is taken first, so the caller still gets the text forgotten here.
    if (clear) {
        lastText.clear();
        lastCode = MPCDI_SUCCESS;
    }
    return text;
}

MPCDI_Error ErrorHelper::GetLastErrorCode()
{
    std::lock_guard<std::mutex> lock(errorMutex);
    return lastCode;
}

} // namespace mpcdi
