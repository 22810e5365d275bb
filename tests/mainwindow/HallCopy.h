#pragma once

#include <QString>

// The hall with a known answer (tests/workflow/HeadlessProject.h) as a project a fresh process can
// open: written, copied to `folder` below `parent`, with its camera's lens in the project's camera
// database. The caller's settings are isolated again in `parent` afterwards. Returns the project file,
// empty on failure.
QString writeLoadableHall(const QString& parent, const QString& folderName);

// Every file directly or indirectly below `from`, copied to the same places below `to`.
bool copyFolder(const QString& from, const QString& to);
