/*
 * Lets the user choose which other projectors touch the selected one. editTouches splits the
 * project's records into the current label and a list of the others, hands both to a TouchesEditor
 * inside a dialog, and stores the result in the projector's info on OK. Cancel leaves the info as
 * it was.
 */
#include "HvlChannelEditor.h"
#include "TouchesEditor.h"
#include "ui_HvlChannelEditor.h"

#include "core/database/ProjectorData.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QVBoxLayout>

void HvlChannelEditor::connectTouches()
{
    for (QWidget* widget :
        { static_cast<QWidget*>(ui->label_touches), static_cast<QWidget*>(ui->pb_editTouches) }) {
        unavailable.remove(widget);
        widget->setEnabled(true);
    }
    connect(ui->pb_editTouches, &QPushButton::clicked, this, &HvlChannelEditor::editTouches);
}

void HvlChannelEditor::editTouches()
{
    HvlChannel* channel = singleChannelFor(QStringLiteral("Edit Touches"));
    SorelProject* own = projectOf(channel);
    if (!channel || !own)
        return;
    const int current = channel->getNumber();
    // Guarded: the project may replace its records while the dialog runs.
    const QPointer<ProjectorInfo> info = own->getProjectorInfo(current);

    // names and numbers run in parallel: entry i of one belongs to entry i of the other. The
    // current projector goes into neither, so it is not offered as its own neighbour.
    QStringList names;
    std::vector<int> numbers;
    QString currentLabel;
    const std::vector<ProjectorData> records = project->projectors;
    for (const ProjectorData& record : records) {
        const QString label = QString::fromLocal8Bit(record.name.c_str());
        if (record.num == current) {
            currentLabel = label;
            continue;
        }
        names << label;
        numbers.push_back(record.num);
    }

    // Created without a parent; adding it to the layout makes it a child of the dialog, which
    // deletes it.
    auto* editor = new TouchesEditor;
    editor->setProjectors(names, numbers);
    editor->setTouches(info->getTouches());
    editor->setCurrentLabel(currentLabel);

    QDialog dialog;
    dialog.setWindowTitle(tr("Touching Channels"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* buttons
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(editor);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The editor still exists here, because the dialog lives until the function ends.
    if (dialog.exec() == QDialog::Accepted && info)
        info->setTouches(editor->getTouches());
}
