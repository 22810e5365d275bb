/*
 * Times complete VWF exports of a synthetic project, in 2D with four projectors and as projection
 * mapping with one, and sets the 2D run against a hand-written minimum. A fixture supplies the
 * project, the shared homography and the output path, and makes exporters that point back at it.
 * Constant masks take the place of the real blend generators while a run is timed, so the figures
 * show the export around them. The projection-mapping benchmark also reads its file back and
 * compares the bytes between thread counts, which needs the one-thread case to run first.
 */
#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "bench/common/BenchHomography.h"
#include "bench/common/PoolSize.h"
#include "core/blending/BlendGenerators.h"
#include "core/blending/DitherNoise.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/Mapping.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "exporters/mediaservers/VWFExporter.h"
#include "exporters/mediaservers/VWFWriter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using amath::Avec2;

constexpr int kVwfWidth = 1920;
constexpr int kVwfHeight = 1080;

cv::Mat constant(int width, int height, double value)
{
    // cv::Mat takes rows before columns, so the height goes first. Scalar::all puts the value into
    // all three channels.
    return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(value));
}

// Projectors of 1920 x 1080 with a homography as every warp, constant masks, and a plane screen that
// the projection-mapping rays hit.
struct VwfFixture
{
    explicit VwfFixture(int projectors)
    {
        const QString parent = benchFolder().path();
        // The projector count is part of the name, so the fixtures for one and four projectors get
        // separate folders and output files.
        const QString name = QStringLiteral("vwf%1").arg(projectors);
        SorelProjectBase::createProjectPathStruct(parent, name);
        project.create(QDir(parent).filePath(name), name);
        project.autoUniformity = false;
        project.autoFrustumPM = false;
        for (int i = 0; i < projectors; ++i) {
            const int num = project.addChannel(kVwfWidth, kVwfHeight)->number;
            // Edited as a local copy, which has to be set back on the project below.
            PhysicalDeviceData device = project.getPhysicalDeviceData(num, false);
            device.left = device.right = 25;
            device.top = device.bottom = 15;
            // Projectors stand in a row 100 apart, so four of them are at x = 0, 100, 200 and 300.
            device.pos_x = float(100 * i);
            device.pos_y = -2000;
            device.pos_z = 0;
            device.heading = device.pitch = device.bank = 0;
            project.setPhysicalDeviceData(num, device);
        }
        // Guarantees the first mapping that the next lines turn into the screen.
        if (project.mappings.empty())
            project.setDefaultMapping();
        Mapping& screen = *project.mappings[0];
        screen.mappingType = Mapping::Orthographic;
        screen.plane.distance = 1000;
        // After the channels and the screen: both mark the chains stale.
        for (const ProjectorData& p : project.projectors) {
            project.transformationsProjToImg[p.num] = warp;
            project.transformationsProjToIdeal[p.num] = warp;
        }
        project.imageWarpsValid = project.idealWarpsValid = true;
        path = QDir(parent).filePath(name + QStringLiteral(".vwf"));
    }

    // The caller owns the exporter, which holds a pointer to this fixture's project and so must
    // not outlive it. The callers pass mode 1 for the 2D run and 4 for projection mapping.
    std::unique_ptr<VWFExporter> exporter(int mode)
    {
        auto e = std::make_unique<VWFExporter>(44, nullptr, &project, mode);
        e->setExportPath(path);
        e->setStitchSplits(false);
        return e;
    }

    // First: the project's clip scenes need the application object.
    struct Application
    {
        Application() { benchApplication(); }
    } application;
    std::shared_ptr<BenchHomography> warp = std::make_shared<BenchHomography>();
    SorelProject project;
    QString path;
};

// Each fixture is built when first asked for. A count other than 4 gets the single projector.
VwfFixture& fixture(int projectors)
{
    if (projectors == 4) {
        static VwfFixture four(4);
        return four;
    }
    static VwfFixture one(1);
    return one;
}

BlendGenerators constantMasks()
{
    // The 2D and projection-mapping slots receive the same function, which ignores the project and
    // fills a picture of the requested size.
    BlendGenerators masks;
    masks.projector2d = masks.projectorPM
        = [](SorelProject&, int, int width, int height, int) { return constant(width, height, 0.5); };
    masks.blackLevel = masks.blackLevelPM
        = [](SorelProject&, int, bool, int width, int height, bool) { return constant(width, height, 0.1); };
    return masks;
}

// The whole 2D export: 4 projectors, homography warp, constant masks, black level, one file.
void BM_VWFRun2D(benchmark::State& state)
{
    VwfFixture& f = fixture(4);
    // Held in a named object so that it lasts until the function returns; a temporary would be
    // gone before the loop starts.
    const BlendGenerators::Scope scope(constantMasks());
    const PoolSize pool(1);
    std::unique_ptr<VWFExporter> e = f.exporter(1);
    for (auto _ : state)
        if (!e->run(&f.project))
            state.SkipWithError("the VWF run failed");
    state.counters["threads"] = 1;
}

// The least any such export does: the same row evaluations of the warp, six C-library numbers per
// pixel (three blend and three black-level bytes), then the same file writer.
void BM_VWFPeer2D(benchmark::State& state)
{
    VwfFixture& f = fixture(4);
    const QByteArray path = QFile::encodeName(f.path + QStringLiteral(".peer.vwf"));
    const std::size_t pixels = std::size_t(kVwfWidth) * kVwfHeight;
    std::vector<double> xs(kVwfWidth);
    // Columns run from 0 to 1 with both ends included: k = 0 gives 0 and k = 1919 gives 1.
    for (int k = 0; k < kVwfWidth; ++k)
        xs[std::size_t(k)] = double(k) / (kVwfWidth - 1);
    std::vector<Avec2<double>> row(kVwfWidth);
    for (auto _ : state) {
        std::vector<VWB_WarpBlend*> records;
        for (std::size_t p = 0; p < f.project.projectors.size(); ++p) {
            auto* r = new VWB_WarpBlend;
            r->setUInt32(VWFHeader::Flags, VWFHeader::Flag::BlackLevel);
            r->setInt32(VWFHeader::Width, kVwfWidth);
            r->setInt32(VWFHeader::Height, kVwfHeight);
            // Four floats per pixel make 16 bytes, or 33,177,600 for a whole warp; the masks take
            // four bytes per pixel.
            r->warpMap = new std::uint8_t[pixels * 16];
            r->blendMap = new std::uint8_t[pixels * 4];
            r->blackMap = new std::uint8_t[pixels * 4];
            for (int j = 0; j < kVwfHeight; ++j) {
                f.warp->perform_row(xs.data(), double(j) / (kVwfHeight - 1), kVwfWidth, row.data());
                for (int k = 0; k < kVwfWidth; ++k) {
                    const float entry[4]
                        = { float(row[std::size_t(k)].x), float(row[std::size_t(k)].y), 1, 0 };
                    // The map is a plain byte array, so the floats are copied in bytewise. Pixel
                    // (k = 0, j = 1) starts at byte 30,720.
                    std::memcpy(r->warpMap + (std::size_t(j) * kVwfWidth + std::size_t(k)) * 16, entry, 16);
                }
            }
            for (std::uint8_t* image : { r->blendMap, r->blackMap })
                for (std::size_t i = 0; i < pixels; ++i) {
                    // Yields 127 or 128, each about half the time, at the price of one rand call
                    // per colour byte. The fourth byte is a constant 255.
                    for (int c = 0; c < 3; ++c)
                        image[4 * i + std::size_t(c)] = std::uint8_t(127 + (std::rand() % 1000 < 500));
                    image[4 * i + 3] = 255;
                }
            records.push_back(r);
        }
        if (SaveVWF(records, path.constData()) != VWFResult::Ok)
            state.SkipWithError("SaveVWF failed");
        // Releases the records made in this iteration, so allocation and release are both timed,
        // and memory does not grow with the iteration count.
        DeleteVWF(records);
    }
    state.counters["threads"] = 1;
}

// Projection mapping, one projector: the rays run on the argument's number of pool threads; every
// count must give the same bytes as one thread.
void BM_VWFRunPM(benchmark::State& state)
{
    // Survives between calls of this function: the first run to finish stores its bytes and the
    // later ones are compared with them.
    static QByteArray reference;
    VwfFixture& f = fixture(1);
    const BlendGenerators::Scope scope(constantMasks());
    const PoolSize pool(int(state.range(0)));
    std::unique_ptr<VWFExporter> e = f.exporter(4);
    for (auto _ : state) {
        // Reseeded before each run so that the dither noise repeats; otherwise the byte comparison
        // below could fail without any threading difference.
        DitherNoise::seed(7);
        if (!e->run(&f.project))
            state.SkipWithError("the VWF run failed");
    }
    // Read after the loop, so it checks the last iteration's file and adds nothing to the timing.
    QFile file(f.path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    if (reference.isEmpty())
        reference = bytes;
    else if (bytes != reference)
        state.SkipWithError("other bytes than on one thread");
    state.counters["threads"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_VWFRun2D)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_VWFPeer2D)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
// Arg(1) has to stay first, since the run that comes first supplies the reference bytes.
BENCHMARK(BM_VWFRunPM)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
