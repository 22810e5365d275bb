#pragma once

#include "exporters/general/widgets/EditorTools.h"

#include <QWidget>

#include <memory>

class CuluxExporter;

namespace Ui {
class CuluxEditor;
}

// The Pandoras Box exporter's settings. Every change goes to the exporter at once, so cancelling the
// export dialog keeps it; refills itself on the exporter's settingsChanged().
class CuluxEditor : public QWidget
{
    Q_OBJECT

public:
    // The exporter is not owned and must outlive the editor.
    CuluxEditor(CuluxExporter* exporter, QWidget* parent);
    ~CuluxEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    // Derives the units per 1000 pixels from a resolution the user picks among the projectors'.
    void updateFixed3DUnitsPer1000Pixel();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::CuluxEditor> ui;
    CuluxExporter* exporter;
    // What the content and distance boxes showed after the last refill: a stored value beyond their
    // range or decimals is kept until the user changes that box.
    EditorTools::ShownValue shownWidth, shownHeight, shownDistance;
};
