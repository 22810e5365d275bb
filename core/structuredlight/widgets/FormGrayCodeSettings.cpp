#include "core/structuredlight/widgets/FormGrayCodeSettings.h"

#include "ui_FormGrayCodeSettings.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/Logging.h"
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
        const QSignalBlocker block(ui->comboBoxCode);
        ui->comboBoxCode->setCurrentIndex(s.type);
    }
    ui->spinBoxThreshold->setValue(s.threshold);
    ui->checkBoxMedian->setChecked(s.medianFilter);
    ui->checkBoxInverse->setChecked(s.inverse);
    {
        const QSignalBlocker block(ui->comboBoxLineWidth);
        ui->comboBoxLineWidth->setCurrentIndex(int(std::log2(double(s.lineWidth)) - 1.0));
    }
    ui->checkBoxInDatabase->setChecked(s.inDatabase);
    ui->checkBoxUseGraycode->setChecked(s.useGraycode);
}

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
    std::vector<std::string> files; // the scan of each view
    for (int p : numbers) {
        const QString file = QDir(path.gray).filePath(QStringLiteral("scan_%1_%2.pcd").arg(projector).arg(p));
        if (!QFileInfo::exists(file)) {
            qCDebug(lcStructuredLight).noquote().nospace()
                << "No 2D data for projector " << projector << " on position " << p << ".";
            continue;
        }
        cv::Vec3d t, r, angles;
        std::string cameraName;
        CalibratedCamera* camera = nullptr;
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
        files.push_back(file.toStdString());
    }
    if (views.size() < 2) {
        qCDebug(lcStructuredLight).noquote().nospace()
            << "No not enough positions for projector " << projector << ".";
        return;
    }
    std::vector<pcl::PointCloud<pcl::PointXY>::Ptr> clouds(views.size());
    std::vector<int> indices(views.size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = int(i);
    QtConcurrent::blockingMap(indices, [&](int i) {
        auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXY>>();
        pcl::PCDReader reader;
        reader.read(files[size_t(i)], *cloud);
        clouds[size_t(i)] = cloud;
    });
    for (size_t i = 0; i < views.size(); ++i) {
        if (clouds[i]->empty()) {
            qCDebug(lcStructuredLight).noquote().nospace()
                << "Error loading 2D data of projector " << projector << " on position " << views[i].position
                << ".";
            qCDebug(lcStructuredLight).noquote() << "Aborting calculation.";
            return;
        }
        if (clouds[i]->width != clouds[0]->width || clouds[i]->height != clouds[0]->height) {
            qCDebug(lcStructuredLight).noquote() << "Inconsistent scan resolutions.";
            qCDebug(lcStructuredLight).noquote() << "Aborting calculation.";
            return;
        }
        views[i].cloud = clouds[i];
    }
    const pcl::PointCloud<pcl::PointXYZI> out = ScanTriangulation::triangulate(views, project->Accuracy);
    pcl::PCDWriter writer;
    writer.writeBinaryCompressed(
        QDir(path.body).filePath(QStringLiteral("scan3d_%1.pcd").arg(projector)).toStdString(), out);
    qCDebug(lcStructuredLight).noquote().nospace() << "Finished calculation for projector: " << projector;
}
