#pragma once

#include "core/geometry/Interpolation.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "exporters/Exporter.h"
#include "tests/project/ProjectTestUtil.h"

#include <Eigen/Dense>

#include <QDir>
#include <QSet>
#include <QString>

#include <memory>

#include <ostream>

// Readable names in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// p -> H (p, 1), divided by its third component: a homography, or an affine map when H's last row
// is (0, 0, 1).
class MatrixWarp : public math::Interpolation
{
public:
    explicit MatrixWarp(const Eigen::Matrix3d& h)
        : H(h)
    {
    }
    using Interpolation::perform_ptn;
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& p) const override
    {
        const Eigen::Vector3d q = H * Eigen::Vector3d(p.x, p.y, 1.0);
        return { q.x() / q.z(), q.y() / q.z() };
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::RATIONAL; }

    Eigen::Matrix3d H;
};

// Answers every file chooser with `answer` (empty: cancelled) and keeps what each one asked.
struct ChooserAnswers
{
    std::vector<UserPrompt::FileRequest> asked;
    QString answer;
    UserPrompt::ScopedFileHandler handler { [this](const UserPrompt::FileRequest& request) {
        asked.push_back(request);
        return answer;
    } };
};

// Puts forward (projector to content) and inverse into every warp chain's cache of projector num and
// marks the caches valid; drops them again.
void installWarpChains(SorelProject& project, int num, std::shared_ptr<math::Interpolation> forward,
    std::shared_ptr<math::Interpolation> inverse);
void dropWarpChains(SorelProject& project, int num);

// A project with three projectors (1920 x 1200 with a homography, 64 x 40 with an affine map, 48 x 30
// with another homography) whose warp caches of every chain hold these functions and their inverses.
class ExportTest : public ProjectTest
{
protected:
    void SetUp() override;

    static Eigen::Matrix3d homography();
    static Eigen::Matrix3d affine();
    static Eigen::Matrix3d homography2();
    // The forward function of projector num.
    const MatrixWarp& forward(int num) const;

    // Puts forward and inverse functions into every chain's cache.
    void installWarps();
    // Drops one projector's functions from every chain.
    void dropWarps(int num);
    // Sets projector num's cutting rectangle (image chain) to a fixed frame.
    void setCutting(int num, double x, double y, double rotation, double width, double height);

    // The exporter of that type as the project's pipeline holds it after reading its XML: made by the
    // project's factory in the given mode, its changes marking the project modified. Null (with a
    // test failure) when none was made.
    Exporter* pipelineExporter(const QString& typeName, int mode);
    template <typename T> T* pipelineExporter(const QString& typeName, int mode)
    {
        return qobject_cast<T*>(pipelineExporter(typeName, mode));
    }

    // Saves the pipeline as the project file holds it and reads it back: the exporter then held, null
    // (with a test failure) when there is none.
    Exporter* reloadPipeline();
    template <typename T> T* reloadPipeline() { return qobject_cast<T*>(reloadPipeline()); }

    // The names in the export folder, sorted.
    QStringList files() const;
    QByteArray read(const QString& name) const;
    QString file(const QString& name) const { return QDir(exportDir).filePath(name); }

    SorelProject project;
    QString projectFolder;
    QString exportDir;
    int big = -1, small = -1, tiny = -1;
    std::map<int, std::shared_ptr<MatrixWarp>> forwards, inverses;
};
