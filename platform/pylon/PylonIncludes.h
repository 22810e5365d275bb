#pragma once

// Everything the camera plug-in uses of the camera SDK.
#include "DeviceInfo.h"
#include "GenericException.h"
#include "GrabResultPtr.h"
#include "ImageFormatConverter.h"
#include "InstantCamera.h"
#include "Parameters.h"
#include "PylonBase.h"
#include "PylonTypes.h"
#include "TlFactory.h"
