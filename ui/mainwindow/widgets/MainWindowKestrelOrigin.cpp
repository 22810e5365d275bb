/*
 * Opens world transform dialogs that stay open beside the main window and refresh it whenever
 * their values change. They are tracked through guarded pointers, so closeWorldDialogs can reach
 * those still open.
 */
#include "MainWindowKestrel.h"

#include "core/workflow/SorelProjectKestrel.h"
#include "ui/screen/widgets/TransformWorld3dDialog.h"

#include <algorithm>

void MainWindowKestrel::adjustOrigin()
{
    auto* dialog = new TransformWorld3dDialog();
    dialog->project = project;
    connect(dialog, &TransformWorld3dDialog::valueChanged, this, &MainWindowKestrel::updateUI);
    connect(dialog, &TransformWorld3dDialog::valueChanged, this, &MainWindowKestrel::updateMarkerSettings);
    connect(
        dialog, &TransformWorld3dDialog::valueChanged, this, &MainWindowKestrel::updatePositionSettingsView);
    // A dialog that is gone has left a null pointer here; dropping those keeps the list from
    // growing with every opening.
    worldDialogs.erase(std::remove_if(worldDialogs.begin(), worldDialogs.end(),
                           [](const QPointer<TransformWorld3dDialog>& open) { return open.isNull(); }),
        worldDialogs.end());
    worldDialogs.emplace_back(dialog);
    dialog->show();
}

void MainWindowKestrel::closeWorldDialogs()
{
    // Each deletes itself once closed.
    for (const QPointer<TransformWorld3dDialog>& dialog : worldDialogs)
        if (dialog)
            dialog->close();
    worldDialogs.clear();
}
