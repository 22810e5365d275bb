#pragma once

#include <QGraphicsScene>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>

class Projector;
class QCloseEvent;
class QResizeEvent;
class SorelProject;

namespace Ui {
class MarkerMoverDialog;
}

// The marker mover's tool window: one marker model per projector, the shown one editable in a
// zoomable view whose changes reach its projector at once, and the code and layout files written on
// save. The project is not owned and is handed over by the main window; once it is gone the window
// behaves as without a project. GUI thread only.
class MarkerMoverDialog : public QWidget
{
    Q_OBJECT

public:
    explicit MarkerMoverDialog(QWidget* parent = nullptr);
    ~MarkerMoverDialog() override;

    using QWidget::resize;

    // Reads a layout file; projector numbers without a channel of the project get models without
    // output, sized by the resolution line before them.
    void importProject(QString fileName);

    int currentIndex() const { return current; }
    double zoomFactor() const { return zoom; }
    QGraphicsScene& editingScene() { return scene; }

    // Where the save button writes; an empty code file path asks for a file on each save, an empty
    // layout file path writes no layout.
    QString codeFilePath;
    QString layoutFilePath;
    QPointer<SorelProject> project;
    // Owned; tab i shows model i.
    QList<Projector*> projectors;

signals:
    void updateProjectorWidget();

public slots:
    void on_pb_import_clicked();
    void on_pb_new_clicked();
    void on_pb_resend_clicked();
    void on_pb_export_clicked();
    void on_sb_zoom_valueChanged(double value);
    void on_cb_auto_resize_toggled(bool checked);
    void on_cb_mark_center_toggled(bool checked);
    void on_cb_info_toggled(bool checked);
    void on_cb_use_marker_toggled(bool checked);
    void resizeEvent(QResizeEvent* event) override;
    // Fits the zoom to the view.
    void resize();
    void currentProjectorChanged(int index);
    void addProjectorTab(Projector* projector);
    void cleanProjectorTabs();
    void updateUI();
    void updateScene();
    // Empties the window; zoom, canvas, paths and project stay.
    void init();
    void changed(const QList<QRectF>& region);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Projector* currentProjector() const;
    // Takes over the shown model's drags, rebuilds the scene and sends every model from its stored
    // positions; the shown one stands out when its info is on.
    void resendAll();
    // One display flag of every model, then resendAll.
    void setFlagOfAll(bool Projector::*flag, bool value);
    // One warning for the first coded marker whose code index the table does not hold.
    void warnCodesOutsideTable();

    std::unique_ptr<Ui::MarkerMoverDialog> ui;
    int current = -1;
    QGraphicsScene scene;
    double zoom = 0.5;
    // The picture shown while no model is.
    int canvasWidth = 1024;
    int canvasHeight = 768;
};
