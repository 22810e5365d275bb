/*
 * Shows a project's stripe-scan settings in a form and, independently of any form instance, turns
 * the stored scans of one projector into a 3D cloud. The calculation first pairs each scan file
 * with the pose and lens model of its position, then loads all the clouds in parallel, drops the
 * unusable ones and triangulates the rest. Views, file names, clouds and problem texts share one
 * index until the usable views are collected. At least two views must remain, and an early return
 * writes no output file.
 */
#include "core/structuredlight/widgets/FormGrayCodeSettings.h"

#include "ui_FormGrayCodeSettings.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/Logging.h"
#include "core/structuredlight/ScanFileReader.h"
#include "core/structuredlight/ScanTriangulation.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QtConcurrent>

#include <pcl/io/pcd_io.h>

#include <cmath>
#include <string>
#include <vector>

FormGrayCodeSettings::FormGrayCodeSettings(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::FormGrayCodeSettings>())
{
    ui->setupUi(this);
}

FormGrayCodeSettings::~FormGrayCodeSettings() = default;

void FormGrayCodeSettings::setProject(SorelProjectKestrel* p)
{
    project = p;
}

void FormGrayCodeSettings::updateUi()
{
    if (!project)
        return;
    const TStructuredLightSetting& s = project->structuredLight;
    {
        // The blocker lives only for this scope, so setting the index from the project does not
        // look like a choice by the user; signals work again after the brace.
        const QSignalBlocker block(ui->comboBoxCode);
        ui->comboBoxCode->setCurrentIndex(s.type);
    }
    ui->spinBoxThreshold->setValue(s.threshold);
    ui->checkBoxMedian->setChecked(s.medianFilter);
    ui->checkBoxInverse->setChecked(s.inverse);
    {
        const QSignalBlocker block(ui->comboBoxLineWidth);
        // The list entries stand for powers of two starting at 2: a line width of 2 selects index
        // 0, 4 selects 1 and 8 selects 2. A width of 1 gives -1, which clears the selection.
        ui->comboBoxLineWidth->setCurrentIndex(int(std::log2(double(s.lineWidth)) - 1.0));
    }
    ui->checkBoxInDatabase->setChecked(s.inDatabase);
    ui->checkBoxUseGraycode->setChecked(s.useGraycode);
}

// Problems of a single position (no file, no pose, damaged or unorganised scan) cost only that
// position. An empty scan or a differing resolution ends the whole calculation.
void FormGrayCodeSettings::processGrayImages(int projector, SorelProjectKestrel* project)
{
    if (!project || !project->database)
        return;
    DbSqlite3& db = *project->database;
    const Tpath path = project->getPath();
    // The positions of the pose table, ascending: scans are paired with the pose of their own number.
    std::vector<int> numbers;
    db.getPositionNumbers(numbers, false);
    std::sort(numbers.begin(), numbers.end());
    if (numbers.empty()) {
        qCDebug(lcStructuredLight).noquote() << "No positions available.";
        return;
    }
    std::vector<ScanTriangulation::View> views;
    std::vector<QString> files; // the scan of each view
    for (int p : numbers) {
        // Projector 1 at position 12 reads "scan_1_12.pcd".
        const QString file = QDir(path.gray).filePath(QStringLiteral("scan_%1_%2.pcd").arg(projector).arg(p));
        if (!QFileInfo::exists(file)) {
            qCDebug(lcStructuredLight).noquote().nospace()
                << "No 2D data for projector " << projector << " on position " << p << ".";
            continue;
        }
        cv::Vec3d t, r, angles;
        std::string cameraName;
        CalibratedCamera* camera = nullptr;
        // The camera is looked up only after the pose was read, because getCal() supplies its
        // name. Otherwise the pointer stays null, so the single check below covers a missing pose,
        // camera and lens model.
        if (db.getCal(p, t, r, angles, cameraName, false))
            camera = project->getCamera(cameraName);
        if (!camera || !camera->calibration) {
            qCWarning(lcStructuredLight).noquote() << QStringLiteral(
                "The scan of projector %1 on position %2 is skipped: no pose, camera or lens model.")
                                                          .arg(projector)
                                                          .arg(p);
            continue;
        }
        ScanTriangulation::View v;
        v.position = p;
        v.translation = t;
        v.rotation = r;
        v.model = camera->calibration;
        views.push_back(v); // the cloud is loaded below, all scans at once
        files.push_back(file);
    }
    // Checked before loading to save reading files that cannot give a result, and again afterwards
    // because loading may drop further views.
    if (views.size() < 2) {
        qCDebug(lcStructuredLight).noquote().nospace()
            << "No not enough positions for projector " << projector << ".";
        return;
    }
    std::vector<pcl::PointCloud<pcl::PointXY>::Ptr> clouds(views.size());
    std::vector<QString> problems(views.size());
    std::vector<int> indices(views.size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = int(i);
    // Each task writes only to its own element, and the vectors already have their final size, so
    // no lock is needed. The call returns once all the files are read, which keeps the captured
    // references valid.
    QtConcurrent::blockingMap(indices,
        [&](int i) { clouds[size_t(i)] = ScanFileReader::read(files[size_t(i)], &problems[size_t(i)]); });
    // A damaged or unorganised scan is left out, so that one bad file costs its position, not the
    // projector's cloud (nor the program: the cell lookup throws on an unorganised cloud).
    std::vector<ScanTriangulation::View> loaded;
    for (size_t i = 0; i < views.size(); ++i) {
        const QString& file = files[i];
        if (!clouds[i]) {
            qCWarning(lcStructuredLight).noquote()
                << QStringLiteral("The scan file %1 is damaged (%2) and is skipped.").arg(file, problems[i]);
            continue;
        }
        // Empty clouds are let through here on purpose: they must reach the next check, which
        // aborts instead of skipping.
        if (!clouds[i]->empty() && clouds[i]->height < 2) {
            qCWarning(lcStructuredLight).noquote()
                << QStringLiteral("The scan file %1 is not organised (height %2) and is skipped.")
                       .arg(file)
                       .arg(clouds[i]->height);
            continue;
        }
        if (clouds[i]->empty()) {
            qCDebug(lcStructuredLight).noquote().nospace()
                << "Error loading 2D data of projector " << projector << " on position " << views[i].position
                << ".";
            qCDebug(lcStructuredLight).noquote() << "Aborting calculation.";
            return;
        }
        // The first usable scan sets the resolution. If it is 100 x 80, a later one of 100 x 60
        // stops the calculation, while a skipped scan is never compared.
        if (!loaded.empty()
            && (clouds[i]->width != loaded.front().cloud->width
                || clouds[i]->height != loaded.front().cloud->height)) {
            qCDebug(lcStructuredLight).noquote() << "Inconsistent scan resolutions.";
            qCDebug(lcStructuredLight).noquote() << "Aborting calculation.";
            return;
        }
        // The cloud is attached before the view is copied into the list, so the copy carries it.
        views[i].cloud = clouds[i];
        loaded.push_back(views[i]);
    }
    if (loaded.size() < 2) {
        qCDebug(lcStructuredLight).noquote().nospace()
            << "No not enough positions for projector " << projector << ".";
        return;
    }
    views = std::move(loaded);
    const pcl::PointCloud<pcl::PointXYZI> out = ScanTriangulation::triangulate(views, project->Accuracy);
    pcl::PCDWriter writer;
    writer.writeBinaryCompressed(
        QDir(path.body).filePath(QStringLiteral("scan3d_%1.pcd").arg(projector)).toStdString(), out);
    qCDebug(lcStructuredLight).noquote().nospace() << "Finished calculation for projector: " << projector;
}
