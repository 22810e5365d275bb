#pragma once

#include <QWidget>

namespace Ui {
class Transform2dEdit;
}

// Spin boxes for the position, rotation (degrees), scale and pivot of a 2D transform. It holds no
// transform: the owner fills the boxes through ui and reads them back on editingFinished().
class Transform2dEdit : public QWidget
{
    Q_OBJECT

public:
    explicit Transform2dEdit(QWidget* parent = nullptr);
    ~Transform2dEdit() override;

    Ui::Transform2dEdit* ui;

signals:
    // The user finished editing one of the seven boxes (also without a change).
    void editingFinished();

private slots:
    void onUiEditingFinished();
};
