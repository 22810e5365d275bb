// A 3 M-point scan (PCD x y z intensity, binary) and the same points as XYZ text through the editor's
// readers beside the point library's own: loadPCDFile and ASCIIReader. Single-threaded readers; pin the
// program to one core (taskset -c N) for comparable figures.
#include "ui/view3d/CloudImport.h"

#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <pcl/io/ascii_io.h>
#include <pcl/io/pcd_io.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <random>

namespace {

// Both files hold this many points, and each reader's result is checked against it.
constexpr int kImportPoints = 3000000;

pcl::PointCloud<pcl::PointXYZI> importScan()
{
    pcl::PointCloud<pcl::PointXYZI> cloud;
    cloud.reserve(kImportPoints);
    // The fixed seed makes every call return the same points, so the PCD file and the text file
    // describe one scan although each generates its own copy.
    std::mt19937 random(48);
    std::uniform_real_distribution<float> side(-4000.0f, 4000.0f), error(0.0f, 2.0f);
    for (int i = 0; i < kImportPoints; ++i) {
        pcl::PointXYZI p;
        p.x = side(random);
        p.y = side(random);
        // A curved, tilted surface: x = 2000 and y = 1000 give 400 - 300 + 2500 = 2600.
        p.z = 0.0001f * p.x * p.x - 0.3f * p.y + 2500.0f;
        p.intensity = error(random);
        cloud.push_back(p);
    }
    return cloud;
}

// Writes the file on the first call and afterwards just returns its path. The benchmarks ask for
// it before their loops, so the writing is not timed.
const QString& pcdFile()
{
    static const QString path = [] {
        const QString file = QDir(benchFolder().path()).filePath("scan3d_0.pcd");
        // Four 4-byte floats per point make 48 MB of data after the header.
        pcl::io::savePCDFileBinary(file.toStdString(), importScan());
        return file;
    }();
    return path;
}

const QString& textFile()
{
    static const QString path = [] {
        const QString file = QDir(benchFolder().path()).filePath("scan.xyz");
        QByteArray text;
        // Ample room: x and y take at most 9 characters each ("-4000.000") and z takes 8, so a
        // line has at most 29 with its separators. That matters because snprintf returns the
        // untruncated length, which is then used as the number of bytes to append.
        char line[96];
        for (const pcl::PointXYZI& p : importScan()) {
            // The text keeps three decimals and leaves out the intensity.
            const int n = std::snprintf(line, sizeof line, "%.3f %.3f %.3f\n", p.x, p.y, p.z);
            text.append(line, n);
        }
        // The file is flushed and closed when this object is destroyed at the end of the lambda,
        // before a reader gets the path.
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(text);
        return file;
    }();
    return path;
}

void BM_ReadPCD(benchmark::State& state)
{
    const QString& file = pcdFile();
    for (auto _ : state) {
        // A fresh cloud per iteration, so each read also pays for its own allocation.
        PointCloudT cloud;
        // A failed or short read marks the run as an error, so its time cannot pass for a valid
        // figure.
        if (!CloudImport::readPCD(file, cloud) || cloud.size() != std::size_t(kImportPoints))
            state.SkipWithError("the scan was not read");
        benchmark::DoNotOptimize(cloud.points.data());
    }
}
BENCHMARK(BM_ReadPCD)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_LoadPCDFilePeer(benchmark::State& state)
{
    // Converted once, outside the timed loop.
    const std::string file = pcdFile().toStdString();
    for (auto _ : state) {
        pcl::PointCloud<pcl::PointXYZI> cloud;
        // The library reports failure with a negative value.
        if (pcl::io::loadPCDFile(file, cloud) < 0 || cloud.size() != std::size_t(kImportPoints))
            state.SkipWithError("the scan was not read");
        benchmark::DoNotOptimize(cloud.points.data());
    }
}
BENCHMARK(BM_LoadPCDFilePeer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The same into the editor's point, whose 48 bytes cost more to write than PointXYZI's 16.
void BM_LoadPCDFilePointNTPeer(benchmark::State& state)
{
    const std::string file = pcdFile().toStdString();
    for (auto _ : state) {
        PointCloudT cloud;
        // The library matches the file's fields to those of the point type by name.
        if (pcl::io::loadPCDFile(file, cloud) < 0 || cloud.size() != std::size_t(kImportPoints))
            state.SkipWithError("the scan was not read");
        benchmark::DoNotOptimize(cloud.points.data());
    }
}
BENCHMARK(BM_LoadPCDFilePointNTPeer)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_ReadXYZText(benchmark::State& state)
{
    const QString& file = textFile();
    for (auto _ : state) {
        PointCloudT cloud;
        if (!CloudImport::readXYZ(file, cloud) || cloud.size() != std::size_t(kImportPoints))
            state.SkipWithError("the text was not read");
        benchmark::DoNotOptimize(cloud.points.data());
    }
}
BENCHMARK(BM_ReadXYZText)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ASCIIReaderPeer(benchmark::State& state)
{
    const std::string file = textFile().toStdString();
    for (auto _ : state) {
        pcl::ASCIIReader reader;
        // Takes the columns in the order of the point's fields: x, y, z.
        reader.setInputFields<pcl::PointXYZ>();
        reader.setSepChars(" ");
        // The reader refuses a file whose extension differs from the one set here.
        reader.setExtension(".xyz");
        pcl::PointCloud<pcl::PointXYZ> cloud;
        if (reader.read(file, cloud) < 0 || cloud.size() != std::size_t(kImportPoints))
            state.SkipWithError("the text was not read");
        benchmark::DoNotOptimize(cloud.points.data());
    }
}
BENCHMARK(BM_ASCIIReaderPeer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
