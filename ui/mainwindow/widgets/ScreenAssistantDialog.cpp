/*
 * Runs one modal dialog around a screen editor and carries values from the mapping into it and
 * back. The editor is filled completely before exec, and the mapping is handed over for changing
 * only after OK with a valid choice.
 */
#include "ui/mainwindow/widgets/ScreenAssistantDialog.h"

#include "core/geometry/Mapping.h"
#include "ui/channel/widgets/SimpleScreenWidget.h"
#include "ui/mainwindow/ScreenFromFit.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

bool runScreenAssistant(QWidget* parent, Mapping& screen)
{
    // A negative type counts as the perspective plane, which has no page of its own.
    const int type = std::max(screen.getMappingType(), 0);

    // The dialog lives on the stack and is the parent of the layout, editor and buttons, which are
    // deleted with it on every return.
    QDialog dialog(parent);
    dialog.setWindowTitle(QCoreApplication::translate("ScreenAssistant", "Screen Assistant"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* editor = new SimpleScreenWidget(&dialog);
    editor->setMarkersVisible(false);
    editor->setAvailableTypes(assistantTypes());
    layout->addWidget(editor);
    auto* buttons
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // Pages start at type 1: type 2 shows page 1, while type 0 gives -1.
    editor->showShapePage(type - 1);
    const std::vector<int>& offered = editor->availableTypes;
    const int preselected = assistantPreselection(type);
    const auto found = std::find(offered.begin(), offered.end(), preselected);
    // The editor works with positions in the offered list, not with type numbers: in a list 0, 2,
    // 5 the type 5 has index 2. A type that is not offered gives -1, no selection.
    editor->setTypeIndex(found == offered.end() ? -1 : int(found - offered.begin()));
    editor->seedValues(assistantValues(screen));
    editor->setMesh(screen.referenceMesh);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    const int chosen = editor->typeIndex();
    // Catches the -1 of an empty selection before the cast to size_t and the lookup.
    if (chosen < 0 || size_t(chosen) >= offered.size())
        return false;
    return applyAssistantValues(offered[size_t(chosen)], editor->values(), screen);
}
