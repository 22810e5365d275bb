#pragma once

#include "ui/channel/ReferenceMeshImport.h"

#include <QDialog>

#include <memory>

namespace Ui {
class FileConventionDialog;
}

// The unit, axis and uv-flip settings of a 3D file read or written, for every caller the same form with
// the rows it needs: the first `units` of millimeter, centimeter, meter, inches, foot, yard; the first
// `axes` of "x-right, y-front, z-up", "x-right, y-up, z-back", "x-left, y-up, z-front"; the flips or
// not. Defaults: meter, "x-right, y-up, z-back", u kept, v flipped.
class FileConventionDialog : public QDialog
{
    Q_OBJECT

public:
    FileConventionDialog(const QString& title, int units, int axes, bool flips, QWidget* parent = nullptr);
    ~FileConventionDialog() override;

    // Entries of the lists above.
    int unitIndex() const;
    int axisIndex() const;
    bool flipU() const;
    bool flipV() const;
    // The entries and flips as a mesh import's settings (lines not kept).
    ReferenceMeshImport::Settings meshSettings() const;

private:
    std::unique_ptr<Ui::FileConventionDialog> ui;
};
