#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <memory>

class QLineEdit;

namespace Ui {
class TransformDialog;
}

// The six cube faces (front, right, back, left, top, bottom) and the polar target of the cube-map tools;
// the window reads the form's fields once the dialog is accepted. The type boxes offer one choice each.
class TransformDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TransformDialog(QWidget* parent = nullptr);
    ~TransformDialog() override;

    // The face pictures' file names, front, right, back, left, top, bottom; empty for a face not given.
    std::array<QString, 6> faceNames() const;
    // The polar target's file name and its size in pixels.
    QString targetName() const;
    int targetWidth() const;
    int targetHeight() const;

public slots:
    void on_pb_src0_clicked();
    void on_pb_src1_clicked();
    void on_pb_src2_clicked();
    void on_pb_src3_clicked();
    void on_pb_src4_clicked();
    void on_pb_src5_clicked();
    void on_pb_target0_clicked();

private:
    std::unique_ptr<Ui::TransformDialog> ui;
    // A face picture chosen for `field`, starting at its text; Cancel leaves it.
    void chooseSource(QLineEdit* field);
};
