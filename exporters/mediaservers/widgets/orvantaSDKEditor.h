#pragma once

#include "exporters/general/widgets/EditorTools.h"

#include <QWidget>

#include <memory>

class orvantaSDKExporter;

namespace Ui {
class orvantaSDKEditor;
}

// The orvantaSDK exporter's folder, blend sets, black level, gammas and the (disabled) dynamic
// warping group. Every edit goes to the exporter at once, so cancelling the export dialog keeps it;
// refills itself on the exporter's settingsChanged(). The exporter is not owned and must outlive the
// editor.
class orvantaSDKEditor : public QWidget
{
    Q_OBJECT

public:
    explicit orvantaSDKEditor(orvantaSDKExporter* exporter, QWidget* parent = nullptr);
    ~orvantaSDKEditor() override;

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::orvantaSDKEditor> ui;
    orvantaSDKExporter* exporter;
    // The boxes round what they show; one the user did not edit keeps the exporter's own value.
    EditorTools::ShownValue shownDistance, shownScale, shownInputGamma, shownOutputGamma;
};
