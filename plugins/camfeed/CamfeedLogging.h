#pragma once

#include <QLoggingCategory>

// The plug-in links nothing of the programs, so its messages have a category of their own.
Q_DECLARE_LOGGING_CATEGORY(lcCamfeed) // "sorel.camfeed"
