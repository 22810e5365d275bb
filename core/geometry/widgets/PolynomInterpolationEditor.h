#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace math {
class PolynomInterpolationBuilder;
}

namespace Ui {
class PolynomInterpolationEditor;
}

// Edits the degree of a polynomial builder; the builder is not owned. A host may delete the builder while its
// editor is still shown (a removed override keeps its disabled editor): the editor then writes nothing.
class PolynomInterpolationEditor : public QWidget
{
    Q_OBJECT
public:
    PolynomInterpolationEditor(math::PolynomInterpolationBuilder* builder, QWidget* parent = nullptr);
    ~PolynomInterpolationEditor() override;

signals:
    // Once per real change, together with the builder's parametersChanged().
    void settingsChanged();

public slots:
    void updateUI();

private slots:
    void on_sb_polyDegree_editingFinished();

private:
    std::unique_ptr<Ui::PolynomInterpolationEditor> ui;
    QPointer<math::PolynomInterpolationBuilder> builder;
};
