/*
 * Small helpers for exporter forms, none of which touches an exporter. Choosing a folder only
 * fills the line edit, so the caller must store the text itself when chooseFolder() returns true.
 * ShownValue works as a pair: show() fills the box and remembers the result, and a later read()
 * compares against it.
 */
#include "exporters/general/widgets/EditorTools.h"

#include "core/geometry/widgets/Transform2dEdit.h"
#include "core/project/UserPrompt.h"

#include "ui_Transform2dEdit.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

bool EditorTools::chooseFolder(QWidget*, QLineEdit* path, const QString& caption)
{
    // Through the prompt layer, so an unattended run cancels it and a test answers it.
    const QString folder = UserPrompt::chooseFile(UserPrompt::FileMode::Folder,
        caption.isEmpty() ? QObject::tr("Select Export Folder") : caption, path->text());
    if (folder.isEmpty())
        return false;
    showPathStart(path, folder);
    return true;
}

void EditorTools::showPathStart(QLineEdit* field, const QString& path)
{
    field->setText(path);
    field->setCursorPosition(0);
}

void EditorTools::addExportPathRow(QFormLayout* form, QLineEdit*& path, QPushButton*& choose)
{
    auto* label = new QLabel(QObject::tr("Export Path"));
    label->setObjectName(QStringLiteral("label_export"));
    path = new QLineEdit;
    path->setObjectName(QStringLiteral("le_export"));
    label->setBuddy(path);
    choose = new QPushButton(QObject::tr("..."));
    choose->setObjectName(QStringLiteral("pb_export"));
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout_10"));
    row->addWidget(path);
    row->addWidget(choose);
    form->addRow(label, row);
}

void EditorTools::ShownValue::show(QDoubleSpinBox* box, double value)
{
    box->setValue(value);
    // Read back rather than keeping value: in a box with two decimals 0.12345 becomes 0.12, and
    // read() must compare with 0.12 to see that nothing was edited and return 0.12345.
    shown = box->value();
}

double EditorTools::ShownValue::read(const QDoubleSpinBox* box, double stored) const
{
    return box->value() == shown ? stored : box->value();
}
