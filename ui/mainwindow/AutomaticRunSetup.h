#pragma once

#include <QString>

class SorelProjectKestrel;

// What the window prepares for the automatic run, without any widget.

// A chosen program as one batch command: quoted so that the run's split (QProcess::splitCommand)
// keeps a path with blanks or quotes as one program.
QString quotedCommandPath(const QString& path);

// Which projectors each Tarvik position captures, and their dot masks there: every Tarvik position
// starts with no active projector and without per-position masks (the global masks copied to
// tarvik/mask when missing); then each projector whose measured dots the position's camera sees is made
// active with a mask "prjMask_k_p.png" in tarvik/mask that switches on exactly the visible dots, less
// those the global mask switches off (above 125). Positions whose camera is not in the project are
// skipped. Database errors are logged by the database only.
void configureAutomaticTarvik(SorelProjectKestrel& project);
