/*
 * Answers each query with "unsupported" or an invalid QVariant and ignores writes, so a client
 * sees one consistent answer whichever method it asks first.
 */
#include "BaslerImageProcessingControl.h"

#include "BaslerCameraSession.h"

BaslerImageProcessingControl::BaslerImageProcessingControl(BaslerCameraSession* session)
    : QCameraImageProcessingControl(session)
    , session(session)
{
}

bool BaslerImageProcessingControl::isParameterSupported(ProcessingParameter) const
{
    return false;
}

bool BaslerImageProcessingControl::isParameterValueSupported(ProcessingParameter, const QVariant&) const
{
    return false;
}

QVariant BaslerImageProcessingControl::parameter(ProcessingParameter) const
{
    return QVariant();
}

// The value is dropped without a signal or message; parameter() stays invalid afterwards.
void BaslerImageProcessingControl::setParameter(ProcessingParameter, const QVariant&) { }
