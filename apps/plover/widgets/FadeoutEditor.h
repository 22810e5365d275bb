#pragma once

#include <QWidget>

#include <memory>

class CircularFadeout;
class RectangularFadeout;

namespace Ui {
class FadeoutEditor;
}

// The form in which a blend region's fade is chosen: none, circular or rectangular with its start and
// stop values, and the linear switch. A pure view: it holds no fade and writes no model; its owner
// fills and reads it through the members below and hears of user edits through settingsEdited().
class FadeoutEditor : public QWidget
{
    Q_OBJECT

public:
    explicit FadeoutEditor(QWidget* parent = nullptr);
    ~FadeoutEditor() override;

    // Shows the type (0 none, 1 circular, 2 rectangular) with its page, and the linear switch; emits nothing.
    void setFadeoutType(int type, bool linear);
    int fadeoutType() const;
    bool isLinear() const;
    // Shows the circle's start and stop radius; emits nothing.
    void setFadeoutCircular(const CircularFadeout& fadeout);
    // Writes the boxes' start and stop radius into `fadeout`, leaving its values as they are.
    void getFadeoutCircular(CircularFadeout* fadeout) const;
    // Shows the shape's eight values in the boxes of the same names; emits nothing.
    void setFadeoutRectangular(RectangularFadeout* fadeout);
    // Writes the eight boxes into the shape's values of the same names, leaving the rest as it is.
    void getFadeoutRectangular(RectangularFadeout* fadeout) const;

signals:
    // The user changed the type, the linear switch or a value.
    void settingsEdited();

public slots:
    void onFadeoutCircularEdited();
    void onFadeoutRectangularEdited();
    void on_cb_fadeoutType_currentIndexChanged(int index);
    void on_cb_linear_clicked();

private:
    std::unique_ptr<Ui::FadeoutEditor> ui;
};
