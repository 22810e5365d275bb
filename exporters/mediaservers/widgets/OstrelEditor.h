#pragma once

#include <QWidget>

#include <memory>

class OstrelExporter;

namespace Ui {
class OstrelEditor;
}

// The Ostrel exporter's folder, shading switches, FTP login and options, its unit table and the
// upload progress. Holds a plain pointer to the exporter, which must outlive it; refills itself on the
// exporter's settingsChanged().
class OstrelEditor : public QWidget
{
    Q_OBJECT

public:
    OstrelEditor(OstrelExporter* exporter, QWidget* parent);
    ~OstrelEditor() override;

    // The black-level switch is a development option the exporter's own editor does not offer.
    void hideBlackLevelAdjust();

public slots:
    void updateUI();
    void updateExporter();
    void setUploadProgress(int percent);
    void on_pb_export_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::OstrelEditor> ui;
    OstrelExporter* exporter;
};
