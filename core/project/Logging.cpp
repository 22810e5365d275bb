#include "Logging.h"

#include <QMutex>
#include <QString>

#include <cstdio>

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
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace sorel
