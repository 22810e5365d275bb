/*
 * Defines the one logging category that the plug-in's sources share.
 */
#include "CamfeedLogging.h"

Q_LOGGING_CATEGORY(lcCamfeed, "sorel.camfeed")
