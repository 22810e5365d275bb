#pragma once

#include "ui/channel/ReferenceMeshImport.h"

#include <Qt>

#include <optional>

class QWidget;

namespace ReferenceMeshImport {

// Reads the file on a worker while a busy dialog "Import Mesh" with Cancel, of the given modality over
// `parent`, waits for it (shown only when the read takes a while). None when the user cancelled:
// Assimp cannot be interrupted, so the read runs on and its late result is dropped.
std::optional<Result> importWhileBusy(
    QWidget* parent, const QString& path, const Settings& settings, Qt::WindowModality modality);

} // namespace ReferenceMeshImport
