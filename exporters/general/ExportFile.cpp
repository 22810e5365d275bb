#include "exporters/general/ExportFile.h"

#include "core/project/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

bool ExportFile::write(const QString& path, const QByteArray& bytes, const char* openFailure)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCDebug(lcExporters).noquote() << openFailure;
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

bool ExportFile::saveImage(const QImage& image, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    if (!image.save(&file, format.isEmpty() ? nullptr : format.constData())) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

QString ExportFile::path(const QString& folder, const QString& pattern, int number)
{
    const QString name = pattern.arg(number);
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QByteArray ExportFile::fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}
