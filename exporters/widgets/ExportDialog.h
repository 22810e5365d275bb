#pragma once

#include <QDialog>

#include <memory>

class QWidget;

namespace Ui {
class ExportDialog;
}

// The modal dialog in which one exporter is configured: the exporter's control widget above Ok and
// Cancel.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ExportDialog(QWidget* parent = nullptr);
    ~ExportDialog() override;

    // Takes ownership and places the widget above the buttons; null leaves the buttons alone.
    void setControlWidget(QWidget* widget);

private:
    std::unique_ptr<Ui::ExportDialog> ui;
};
