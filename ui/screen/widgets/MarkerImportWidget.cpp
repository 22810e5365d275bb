#include "ui/screen/widgets/MarkerImportWidget.h"

#include "core/project/Logging.h"

#include <QByteArray>
#include <QSaveFile>

MarkerImportWidget::MarkerImportWidget(QWidget* parent)
    : QWidget(parent)
{
}

MarkerImportWidget::~MarkerImportWidget() = default;

bool MarkerImportWidget::exportPasspointsTXT(QString fileName, std::vector<TcontrolPoint> points)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qCDebug(lcUi) << "Failed to open file for writing.";
        return false;
    }
    QByteArray text;
    for (const TcontrolPoint& point : points) {
        // Names are kept in the local 8-bit encoding; the file is UTF-8 throughout. QString::number
        // formats independently of the locale.
        const QString line = QString::fromLocal8Bit(point.name.c_str()) + QString::number(point.code)
            + QLatin1Char(';') + QString::number(point.x, 'f', 4) + QLatin1Char(';')
            + QString::number(point.y, 'f', 4) + QLatin1Char(';') + QString::number(point.z, 'f', 4);
        text += line.toUtf8() + '\n';
    }
    const bool written = file.write(text) == text.size() && file.flush()
        && file.error() == QFileDevice::NoError && file.commit();
    if (!written) {
        qCDebug(lcUi).noquote()
            << QStringLiteral("Failed to write file %1: %2").arg(fileName, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}
