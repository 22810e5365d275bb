#pragma once

#include "exporters/general/widgets/EditorTools.h"

#include <QWidget>

#include <memory>

class OpticalBlendsExporter;

namespace Ui {
class OpticalBlendsEditor;
}

// The optical blend-mask exporter's folder, mask corrections, paper and print size, halftone screen
// and fiducial marks. Holds a plain pointer to the exporter, which must outlive it; refills itself on
// the exporter's settingsChanged(), also between the steps of writing the form back, so a size typed
// over a preset shows "User defined" before the paper format is read.
class OpticalBlendsEditor : public QWidget
{
    Q_OBJECT

public:
    OpticalBlendsEditor(OpticalBlendsExporter* exporter, QWidget* parent);
    ~OpticalBlendsEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();
    void on_s_random_valueChanged(int value);

private:
    std::unique_ptr<Ui::OpticalBlendsEditor> ui;
    OpticalBlendsExporter* exporter;
    EditorTools::ShownValue shownWidth, shownHeight, shownLpmm, shownDX, shownDY;
};
