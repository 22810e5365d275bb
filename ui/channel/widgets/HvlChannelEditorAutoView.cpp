/*
 * Lets the user set the options of the project's frustum generator in a dialog and replaces the
 * views of the edited channels with generated ones. The options are stored back into the generator
 * before the views are made, so they are there the next time the dialog opens.
 */
#include "HvlChannelEditor.h"
#include "ui_HvlChannelEditor.h"

#include "LayoutFrustiDialog.h"

#include "core/geometry/FrustumGenerator3D.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "ui/channel/AutomaticView.h"

#include <QScopedValueRollback>
#include <QStringList>

void HvlChannelEditor::connectAutoView()
{
    QPushButton* guess = ui->pb_calAutoFrustum;
    guess->setEnabled(true);
    connect(guess, &QPushButton::clicked, this, &HvlChannelEditor::generateViewAutomatic);
}

void HvlChannelEditor::generateViewAutomatic()
{
    if (updating || !project || !project->frustumGenerator3D)
        return;
    bool accepted = false;
    std::vector<int> failed;
    {
        // The dialog's event loop must not let the refresh or the edit slots write meanwhile.
        const QScopedValueRollback<bool> guard(updating, true);
        LayoutFrustiDialog dialog(this);
        dialog.load(*project->frustumGenerator3D);
        // The project is held through a guarded pointer and can be gone when the dialog closes, so
        // OK alone is not enough.
        accepted = dialog.exec() == QDialog::Accepted && project;
        if (accepted) {
            FrustumGenerator3D& options = *project->frustumGenerator3D;
            dialog.store(options);
            std::vector<HvlChannel*> edited;
            for (const QPointer<HvlChannel>& channel : channels)
                edited.push_back(channel.data());
            failed = replaceViewsAutomatically(*project, edited, options);
        }
    }
    if (!accepted)
        return;
    // The inner block has ended by now, so updating has its former value again and the refresh can
    // show the new views.
    updateUI();
    // Projectors 3 and 5 failing would be listed as "3, 5".
    if (!failed.empty()) {
        QStringList numbers;
        for (int projector : failed)
            numbers << QString::number(projector);
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Guess Frustums"),
            tr("No view could be guessed for projector %1; its view was kept.")
                .arg(numbers.join(QStringLiteral(", "))),
            UserPrompt::Ok, UserPrompt::Ok, this);
    }
}
