#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class SetupDialog;
}

// The parameters of a new marker layout: a grid of columns x rows markers per projector, their radius
// in picture pixels, their kind and the code of the first marker. Field texts that are no integers
// count as 0.
class SetupDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SetupDialog(QDialog* parent = nullptr);
    ~SetupDialog() override;

    int columns = 3;
    int rows = 2;
    int radius = 20;
    // true: coded markers, false: numbered points.
    bool codeMarkers = true;
    int startNumber = 0;

public slots:
    void updateUI();
    void accept() override;
    void reject() override;
    void updateData();
    void on_cb_code_marker_toggled(bool checked);

private:
    std::unique_ptr<Ui::SetupDialog> ui;
};
