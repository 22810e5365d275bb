#pragma once

#include <QString>

// The project's working folders, each the project folder joined with its relative name.
struct Tpath
{
    QString gray, pict, body, koord, orien, pos, db;
    QString tarvik, tarvikPict, tarvikPos, tarvikMask;
    QString code, mask, camera, exportFolder, bin, leica, fsm;
};

// A projector's dot mask in the Tarvik mask folder or the normal one: "prjMask_<projector>.png" for the
// global mask (a negative position), "prjMask_<projector>_<position>.png" for one camera position.
QString dotMaskFile(const Tpath& path, bool tarvik, int projector, int position);
// dotMaskFile of the global mask.
QString globalDotMaskFile(const Tpath& path, bool tarvik, int projector);
