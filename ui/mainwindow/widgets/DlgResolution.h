#pragma once

#include <QDialog>

class QSpinBox;

// The modal question for a projector output size, built without a form.
class DlgResolution : public QDialog
{
    Q_OBJECT

public:
    // The range of both sizes, in pixels, wide enough for 4K and 8K projectors.
    static constexpr int kMinimum = 1;
    static constexpr int kMaximum = 10000;

    explicit DlgResolution(QWidget* parent = nullptr);

    QSpinBox* ed_width = nullptr;
    QSpinBox* ed_height = nullptr;
};
