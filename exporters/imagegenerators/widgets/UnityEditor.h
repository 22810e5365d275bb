#pragma once

#include "exporters/general/widgets/EditorTools.h"

#include <QWidget>

#include <memory>

class UnityExporter;

namespace Ui {
class UnityEditor;
}

// The Unity exporter's folder, image switches, cutting transform (position and scale, 2D mode) and
// the dynamic-warping group, shown but never editable. Every edit goes to the exporter at once, so
// cancelling the export dialog keeps it; refills itself on the exporter's settingsChanged(). The
// exporter is not owned and must outlive the editor.
class UnityEditor : public QWidget
{
    Q_OBJECT

public:
    UnityEditor(UnityExporter* exporter, QWidget* parent, int mode);
    ~UnityEditor() override;

    // Which groups the mapping mode shows.
    void setMode(int mode);

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::UnityEditor> ui;
    UnityExporter* exporter = nullptr;
    int mode = 0;
    // The boxes round and clamp what they show; one the user did not edit keeps the exporter's value.
    EditorTools::ShownValue shownDistance, shownScale;
};
