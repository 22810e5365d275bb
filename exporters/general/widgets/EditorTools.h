#pragma once

#include "core/geometry/Ctransform2D.h"

class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QWidget;
class Transform2dEdit;

// What the exporter editors share: the export-folder chooser and the cutting-transform edit trimmed
// to position and scale.
class EditorTools
{
public:
    // The folder chooser titled caption ("Select Export Folder" when empty), starting at the line
    // edit's text; true when a folder was chosen and put into the line edit.
    static bool chooseFolder(QWidget* parent, QLineEdit* path, const QString& caption = QString());
    // Puts a path into the field with its start in view (a line edit scrolls to the end otherwise).
    static void showPathStart(QLineEdit* field, const QString& path);
    // The form row "Export Path" (label_export) with the line edit le_export and the button pb_export
    // "..." beside it.
    static void addExportPathRow(QFormLayout* form, QLineEdit*& path, QPushButton*& choose);

    // A double spin box's value as the editor last filled it in, rounded and clamped by the box: a
    // box still showing it was not edited, so the stored value, which the box may be unable to show,
    // stays as it is.
    class ShownValue
    {
    public:
        void show(QDoubleSpinBox* box, double value);
        // stored, unless the user changed what the box shows.
        double read(const QDoubleSpinBox* box, double stored) const;

    private:
        double shown = 0.0;
    };
};
