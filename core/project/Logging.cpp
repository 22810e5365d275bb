#include "Logging.h"

#include <QMutex>
#include <QString>

#include <iostream>

Q_LOGGING_CATEGORY(lcProject, "sorel.project")
Q_LOGGING_CATEGORY(lcDatabase, "sorel.database")
Q_LOGGING_CATEGORY(lcGeometry, "sorel.geometry")
Q_LOGGING_CATEGORY(lcCamera, "sorel.camera")
Q_LOGGING_CATEGORY(lcStructuredLight, "sorel.structuredlight")
Q_LOGGING_CATEGORY(lcOutput, "sorel.output")
Q_LOGGING_CATEGORY(lcWorkflow, "sorel.workflow")
Q_LOGGING_CATEGORY(lcBlending, "sorel.blending")
Q_LOGGING_CATEGORY(lcExporters, "sorel.exporters")
Q_LOGGING_CATEGORY(lcUi, "sorel.ui")
Q_LOGGING_CATEGORY(lcPlatform, "sorel.platform")

namespace sorel {

void writeStandardOutput(const QString& line)
{
    static QMutex mutex;
    const QByteArray bytes = line.toUtf8();
    QMutexLocker lock(&mutex);
    // Through std::cout rather than the C stream: the main window takes over std::cout's buffer to show
    // the line in its console, which passes it on to the real standard output. Text, then the line end
    // on its own, as the message handler writes its lines.
    std::cout.write(bytes.constData(), bytes.size());
    std::cout.put('\n');
    std::cout.flush();
}

} // namespace sorel
