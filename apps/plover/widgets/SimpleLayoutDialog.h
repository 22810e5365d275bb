#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class SimpleLayoutDialog;
}

// The overlap and common rotation of a row or column of cutting rectangles.
class SimpleLayoutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SimpleLayoutDialog(QWidget* parent = nullptr);
    ~SimpleLayoutDialog() override;

    double overlap() const;
    // The rotation's item text: "0", "90", "180" or "-90".
    QString rotation() const;

private:
    std::unique_ptr<Ui::SimpleLayoutDialog> ui;
};
