#pragma once

#include <QLoggingCategory>

class QString;

// One logging category per subsystem; every message of the system goes through one of these, so a
// rule such as QT_LOGGING_RULES="sorel.database.debug=false" quiets one subsystem and a test can
// tell whose message it caught.
Q_DECLARE_LOGGING_CATEGORY(lcProject)        // "sorel.project"
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)       // "sorel.database"
Q_DECLARE_LOGGING_CATEGORY(lcGeometry)       // "sorel.geometry"
Q_DECLARE_LOGGING_CATEGORY(lcCamera)         // "sorel.camera"
Q_DECLARE_LOGGING_CATEGORY(lcStructuredLight) // "sorel.structuredlight"
Q_DECLARE_LOGGING_CATEGORY(lcOutput)         // "sorel.output"
Q_DECLARE_LOGGING_CATEGORY(lcWorkflow)       // "sorel.workflow"
Q_DECLARE_LOGGING_CATEGORY(lcBlending)       // "sorel.blending"
Q_DECLARE_LOGGING_CATEGORY(lcExporters)      // "sorel.exporters"
Q_DECLARE_LOGGING_CATEGORY(lcUi)             // "sorel.ui"
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)       // "sorel.platform"

namespace sorel {
// The one way to write a line to standard output, for the few reports that belong there rather than
// in the log. Lines from several threads never interleave; each is flushed at once.
void writeStandardOutput(const QString& line);
} // namespace sorel
