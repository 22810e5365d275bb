/*
 * Builds dot mask paths, with one function holding the naming rule for both kinds.
 */
#include "Tpath.h"

#include <QDir>

QString dotMaskFile(const Tpath& path, bool tarvik, int projector, int position)
{
    // Zero is a real position: projector 2 at 0 gives "prjMask_2_0.png", at -1 "prjMask_2.png".
    const QString name = position < 0 ? QStringLiteral("prjMask_%1.png").arg(projector)
                                      : QStringLiteral("prjMask_%1_%2.png").arg(projector).arg(position);
    return QDir(tarvik ? path.tarvikMask : path.mask).filePath(name);
}

QString globalDotMaskFile(const Tpath& path, bool tarvik, int projector)
{
    return dotMaskFile(path, tarvik, projector, -1);
}
