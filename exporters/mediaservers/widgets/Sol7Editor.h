#pragma once

#include <QWidget>

#include <memory>

class Sol7Exporter;

namespace Ui {
class Sol7Editor;
}

// The settings of a sol7config exporter: target folder, blending, IG layout. The blending type, BLC
// and separate-displays boxes start hidden; the display layout shows only for the grid-span IG mode.
// Holds a plain pointer to the exporter, which must outlive it; refills itself on settingsChanged().
class Sol7Editor : public QWidget
{
    Q_OBJECT

public:
    Sol7Editor(Sol7Exporter* exporter, QWidget* parent);
    ~Sol7Editor() override;

    // Shows the three boxes hidden by default.
    void showAllOptions();

public slots:
    void updateUI();
    void updateExporter();
    void on_pb_export_clicked();

private:
    std::unique_ptr<Ui::Sol7Editor> ui;
    Sol7Exporter* exporter;
};
