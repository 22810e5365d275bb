#pragma once

#include "core/database/TcontrolPoint.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QItemSelection;
class QMenu;
class QPoint;
class QSortFilterProxyModel;
class QStandardItem;
class QStandardItemModel;
class SorelProjectBase;

namespace Ui {
class MarkerImportWidget;
}

// The reference-marker panel: the surveyed reference points of the project, read from survey files
// and written back as a semicolon text file. The widget owns the list; row i of the table always
// shows point i of `controlPoints`, which every operation relies on. Coordinates in millimetres.
class MarkerImportWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MarkerImportWidget(QWidget* parent = nullptr);
    ~MarkerImportWidget() override;

    // Replaces the list (passing `controlPoints` itself copies nothing) and refills; emits nothing.
    void assignControlPoints(std::vector<TcontrolPoint> points);
    // Refills the table from `points` without storing them, then warns once about duplicate codes in
    // `controlPoints`. Hosts use assignControlPoints.
    void setPoints(std::vector<TcontrolPoint> points);
    // The points of the selected rows in selection order, as stored (not as the cells round them).
    std::vector<TcontrolPoint> getSelectedPoints() const;
    // True when a selected row holds a point of that code.
    bool isMarkerSelected(int code) const;

    // One UTF-8 line per point: name and code run together, then x, y and z with four decimals, all
    // separated by ";". An existing file is replaced only once the new one is complete; false, with the
    // log line "Failed to open file for writing." when the file cannot be opened.
    static bool exportPasspointsTXT(QString fileName, std::vector<TcontrolPoint> points);

    std::vector<TcontrolPoint> controlPoints;
    SorelProjectBase* project = nullptr; // not owned; the screens markers are generated on
    QAction* addNewMarkersAction = nullptr; // owned by the add menu
    bool newPointsEnabled = true; // false hides the "New" column and "Select new Markers"

signals:
    void markersChanged();
    void selectionChanged();

public slots:
    void on_tb_passpoints_delete_clicked();
    void on_tb_passpoints_deleteAll_clicked();
    void onSelectionChanged();
    void onMarkerEdited();
    void ItemChangeCallback(QStandardItem* item);
    void onMarkersContextMenuRequest(QPoint pos);

    // Generated and hand-entered points (ControlPointGeneration.h does the arithmetic).
    void addSingleControlPoint();
    void generateControlPoints();
    void addNewControlPoints();
    void convertIdxToCodemarker();
    void shiftCodes();
    void selectNewMarkers();

    // Survey files, in MarkerImportWidgetSurvey.cpp.
    void importMarker3DDisto();
    void importMarkerNova();
    void importMarkerTXT();
    void importMarkerXLSX();
    void importMarkerDST360();
    void measureMarker3DDisto();

private:
    // The table shows `points`; then the duplicate check of `controlPoints`.
    void refill(const std::vector<TcontrolPoint>& points);
    // Selected table rows (list indexes) in the order the operator selected them.
    std::vector<int> selectedRows() const;
    void selectRow(int row);
    // Appends to the list, refills and reports the change.
    void appendAndReport(const std::vector<TcontrolPoint>& points);

    QStandardItemModel* model = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
    QMenu* addMenu = nullptr;
    std::unique_ptr<Ui::MarkerImportWidget> ui;
};
