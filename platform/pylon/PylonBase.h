#pragma once

namespace Pylon {

// The SDK counts its own initialisations; every other call needs at least one.
void PylonInitialize();
void PylonTerminate(bool ShutDownLogging = true);

} // namespace Pylon
