// The output size of the selected projectors.
#include "DlgResolution.h"
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/ProjectorResolution.h"

#include <QSpinBox>
#include <QStringList>

// Asks for one width and height and applies them to the selected projector records. The dialog
// starts with the stored size of the first selected row, and nothing changes unless it is
// accepted. The work is done by the free function of the same name; the leading :: selects it,
// since a plain call would find this method. Projectors it reports as unscaled are listed to the
// user after the window is refreshed.
void MainWindowKestrel::changeProjectorResolution()
{
    const QString title = QStringLiteral("Change Resolution");
    const QList<int> rows = getSelectedRowNumbers(ui->lv_projector);
    // rows.front() below needs at least one row.
    if (rows.isEmpty()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, title,
            QStringLiteral("At least one projector needs to be selected."), UserPrompt::Ok);
        return;
    }
    DlgResolution dialog(this);
    dialog.setWindowTitle(title);
    const ProjectorData first = project->getProjectorDataAt(rows.front());
    dialog.ed_width->setValue(first.res_x);
    dialog.ed_height->setValue(first.res_y);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ResolutionChange change
        = ::changeProjectorResolution(*project, rows, dialog.ed_width->value(), dialog.ed_height->value());
    updateUI();
    if (!change.unscaled.empty()) {
        QStringList numbers;
        for (int number : change.unscaled)
            numbers << QString::number(number);
        UserPrompt::ask(UserPrompt::Icon::Warning, title,
            QStringLiteral("No resolution was stored for projector %1, so its dot layout was not rescaled.")
                .arg(numbers.join(QStringLiteral(", "))),
            UserPrompt::Ok);
    }
}
