// The worker's 3D generation and Tarvik commands.
#include "CSorelKestrelImpl.h"

bool CSorelKestrelImpl::generate3d(QString* error)
{
    if (error)
        *error = QStringLiteral("not built yet");
    return false;
}

bool CSorelKestrelImpl::calcTarvik(QString* error)
{
    if (error)
        *error = QStringLiteral("not built yet");
    return false;
}
