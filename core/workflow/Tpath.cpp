#include "Tpath.h"

#include <QDir>

QString globalDotMaskFile(const Tpath& path, bool tarvik, int projector)
{
    return QDir(tarvik ? path.tarvikMask : path.mask)
        .filePath(QStringLiteral("prjMask_%1.png").arg(projector));
}
