#pragma once

#include <QString>

// The project's working folders, each the project folder joined with its relative name.
struct Tpath
{
    QString gray, pict, body, koord, orien, pos, db;
    QString tarvik, tarvikPict, tarvikPos, tarvikMask;
    QString code, mask, camera, exportFolder, bin, leica, fsm;
};

// A projector's global dot mask "prjMask_<projector>.png", in the Tarvik mask folder or the normal one.
QString globalDotMaskFile(const Tpath& path, bool tarvik, int projector);
