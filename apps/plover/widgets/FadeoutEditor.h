#pragma once

#include <QWidget>

class RectangularFadeout;

namespace Ui {
class FadeoutEditor;
}

// The form in which a blend region's fade is chosen: none, circular or rectangular with its start and
// stop values, and the linear switch. A pure view: it holds no fade and writes no model; its owner
// fills and reads the form's widgets directly and hears of user edits through settingsEdited().
class FadeoutEditor : public QWidget
{
    Q_OBJECT

public:
    explicit FadeoutEditor(QWidget* parent = nullptr);
    ~FadeoutEditor() override;

    // Shows the shape's eight values in the boxes of the same names; emits nothing.
    void setFadeoutRectangular(RectangularFadeout* fadeout);

    Ui::FadeoutEditor* ui;

signals:
    // The user changed the type, the linear switch or a value.
    void settingsEdited();

public slots:
    void onFadeoutCircularEdited();
    void onFadeoutRectangularEdited();
    void on_cb_fadeoutType_currentIndexChanged(int index);
    void on_cb_linear_clicked();
};
