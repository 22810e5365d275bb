#pragma once

#include <string>

namespace mpcdi {

// Result of every call that can fail; MPCDI_SUCCESS is 0.
enum MPCDI_Error {
    MPCDI_SUCCESS = 0,
    MPCDI_FAILURE,
    MPCDI_VALUE_OUT_OF_RANGE,
    MPCDI_DUPLICATE_ID,
    MPCDI_INVALID_SIZE,
    MPCDI_FILE_EXISTS,
    MPCDI_FILE_WRITE_ERROR,
    MPCDI_PROFILE_INVALID,
};

// The process-wide last error text; every failing call records one. Safe from any thread.
class ErrorHelper
{
public:
    static void SetLastError(MPCDI_Error code, const std::string& text);
    // The last text recorded (empty when none); clear forgets it afterwards.
    static std::string GetLastError(bool clear);
    static MPCDI_Error GetLastErrorCode();
};

} // namespace mpcdi
