#pragma once

// libcurl's global state, initialised once for the whole program and never cleaned up while it runs:
// a cleanup after one transfer would pull it from under transfers on other threads.
class CurlGlobal
{
public:
    // Thread-safe; false when libcurl could not be initialised.
    static bool ensure();
};
