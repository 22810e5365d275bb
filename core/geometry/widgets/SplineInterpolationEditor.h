#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace math {
class SplineInterpolationBuilder;
}

namespace Ui {
class SplineInterpolationEditor;
}

// Edits the regularisation of a spline builder; the builder is not owned. A host may delete the builder while
// its editor is still shown (a removed override keeps its disabled editor): the editor then writes nothing.
class SplineInterpolationEditor : public QWidget
{
    Q_OBJECT
public:
    SplineInterpolationEditor(math::SplineInterpolationBuilder* builder, QWidget* parent = nullptr);
    ~SplineInterpolationEditor() override;

signals:
    // Once per real change, together with the builder's parametersChanged().
    void settingsChanged();

public slots:
    void updateUI();

private slots:
    void on_sb_regularization_editingFinished();

private:
    std::unique_ptr<Ui::SplineInterpolationEditor> ui;
    QPointer<math::SplineInterpolationBuilder> builder;
};
