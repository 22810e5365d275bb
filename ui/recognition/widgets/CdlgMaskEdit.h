#pragma once

#include "ui/recognition/MaskEditModel.h"

#include <QDialog>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <array>
#include <memory>
#include <vector>

class Cprojector_base;
class QGraphicsEllipseItem;
class MaskEditGraphicsScene;
class RemoteProjector;
class SorelProjectKestrel;

namespace Ui {
class dlg_MaskEdit;
}

// The modal editor of one projector's dot mask, global (position -1) or of one camera position: the grid
// as a field of circles that a rubber band or a click switches off (on again with Alt or the right
// button), shown live on the projector. In the global mode it also edits the capture object's grid in
// place; Cancel restores the grid as it was at construction, Save writes the mask file. Without a
// channel of the projector number it shows the grid but sends nothing.
class CdlgMaskEdit : public QDialog
{
    Q_OBJECT

public:
    // The bool has no effect.
    CdlgMaskEdit(SorelProjectKestrel* project, int projector, int position, bool, QWidget* parent = nullptr);
    ~CdlgMaskEdit() override;

    // The mask to edit, which Save writes; a missing file or one of another grid size starts from the
    // base mask when that fits, else with every dot active.
    void setMask(QString path);
    // The global mask shown under a position's mask.
    void setBaseMask(QString path);

public slots:
    void paintCircle();
    void on_sb_dim_y_valueChanged(int value);
    void on_sb_dim_x_valueChanged(int value);
    void on_sb_radius_valueChanged(int value);
    void on_sb_paddingLeft_valueChanged(int value);
    void on_sb_paddingRight_valueChanged(int value);
    void on_sb_paddingTop_valueChanged(int value);
    void on_sb_paddingBottom_valueChanged(int value);
    void on_tb_Project_clicked();
    void on_tb_Reset_clicked();
    void on_tb_guessPattern_clicked();
    void on_tb_fromDB_clicked();
    void on_cb_viewAllPositions_clicked();
    void onSelectionChanged();
    void drawOverlay();
    void accept() override;
    void reject() override;
    void on_tb_minus90_clicked();
    void on_tb_plus90_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    cv::Size grid() const;
    bool tarvik() const;
    MaskEdit::PatternLayout layout() const;
    std::shared_ptr<RemoteProjector> output() const;
    bool canDrawLive() const;
    // The dots' flags into the mask, the pattern on the projector and the overlay.
    void preview();
    void previewIfLive();
    // Columns (axis 0) or rows (axis 1): the mask is read again for the new grid.
    void gridSizeChanged(int axis, int value);
    void rebuildFrom(const cv::Mat& mask);
    void recolour(QGraphicsEllipseItem& item, int index, const cv::Mat& usage) const;
    void attachSelection(bool attached);
    void detachAll();
    void clearOutput();
    void settingChanged();
    enum Side { Top, Bottom, Left, Right };
    // The capture object's margin of that side in the mode: the Tarvik one in a Tarvik project.
    int& margin(Side side) const;
    // The eleven grid settings in place: columns, rows, radius, margins and Tarvik margins (top, bottom,
    // left, right); Cancel restores them.
    std::array<int*, 11> gridSettings() const;
    void rotate(double degrees);

    std::unique_ptr<Ui::dlg_MaskEdit> ui;
    SorelProjectKestrel* project;
    int projector;
    int position;
    Cprojector_base* capture = nullptr;
    std::unique_ptr<Cprojector_base> standIn; // a grid to edit when the project has no capture object
    int sceneMargin = 5;
    MaskEditGraphicsScene* scene;
    cv::Mat mask;
    cv::Mat baseMask;
    std::vector<MaskEdit::Dot> dots;
    QString maskPath;
    std::array<int, 11> savedGrid {};
    bool selectionAttached = false;
};
