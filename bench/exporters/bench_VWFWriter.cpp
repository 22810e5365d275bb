/*
 * Times SaveVWF on four outputs of 1920 x 1080 and compares it with a peer that converts the same
 * images and writes the same bytes once. Both work on one set of records that is built on first
 * use and then kept. The peer first has SaveVWF produce a reference file and reads it into memory,
 * so its loop needs no knowledge of the format.
 */
#include "bench/common/BenchFolder.h"
#include "exporters/mediaservers/VWFWriter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kWriterWidth = 1920;
constexpr int kWriterHeight = 1080;
constexpr int kOutputs = 4;

// The caller owns the returned array, which comes from new[]; the Mat is a view that fills it in
// place. Despite its name, seed is the lower bound of the random values: 13 gives bytes from 13 to
// 255.
std::uint8_t* filled(std::size_t bytes, int seed)
{
    auto* data = new std::uint8_t[bytes];
    cv::Mat view(1, int(bytes), CV_8U, data);
    cv::randu(view, seed, 256);
    return data;
}

// Four outputs as the VWF export makes them: warp, 8-bit blend and black level per output.
std::vector<VWB_WarpBlend*>& outputs()
{
    static std::vector<VWB_WarpBlend*> list = [] {
        std::vector<VWB_WarpBlend*> records;
        const std::size_t pixels = std::size_t(kWriterWidth) * kWriterHeight;
        for (int i = 0; i < kOutputs; ++i) {
            auto* r = new VWB_WarpBlend;
            r->setUInt32(VWFHeader::Flags, VWFHeader::Flag::BlackLevel);
            // Monitors count from 0 but names from 1, so monitor 0 belongs to "Projector 1".
            r->setUInt32(VWFHeader::Monitor, std::uint32_t(i));
            r->setUInt32(VWFHeader::WarpBytes, std::uint32_t(pixels * 16));
            r->setInt32(VWFHeader::Width, kWriterWidth);
            r->setInt32(VWFHeader::Height, kWriterHeight);
            r->setText(VWFHeader::ProjectorName, "Projector " + std::to_string(i + 1));
            std::vector<float> warp(pixels * 4);
            // k runs row by row: k = 1921 is column 1 of row 1 and gets x = 1/1920, y = 1/1080.
            // The fourth float keeps the 0 the vector was created with.
            for (std::size_t k = 0; k < pixels; ++k) {
                warp[4 * k] = float(k % kWriterWidth) / kWriterWidth;
                warp[4 * k + 1] = float(k / kWriterWidth) / kWriterHeight;
                warp[4 * k + 2] = 1.0f;
            }
            r->warpMap = new std::uint8_t[pixels * 16];
            std::memcpy(r->warpMap, warp.data(), pixels * 16);
            r->blendMap = filled(pixels * 4, i);
            r->blackMap = filled(pixels * 4, i + 10);
            records.push_back(r);
        }
        return records;
    }();
    return list;
}

QByteArray pathOf(const char* name)
{
    return QFile::encodeName(QDir(benchFolder().path()).filePath(QString::fromLatin1(name)));
}

void BM_SaveVWF(benchmark::State& state)
{
    std::vector<VWB_WarpBlend*>& list = outputs();
    const QByteArray path = pathOf("outputs.vwf");
    for (auto _ : state)
        if (SaveVWF(list, path.constData()) != VWFResult::Ok)
            state.SkipWithError("SaveVWF failed");
    // The file is rewritten with the same records in each iteration, so its final size stands for
    // all of them.
    state.SetBytesProcessed(state.iterations() * QFile(QString::fromLocal8Bit(path)).size());
}

// The least a writer of these bytes must do: convert each image, then write the whole file once beside
// the target, flush it to disk and rename it over the target.
void BM_SaveVWFPeer(benchmark::State& state)
{
    std::vector<VWB_WarpBlend*>& list = outputs();
    const QByteArray reference = pathOf("reference.vwf");
    if (SaveVWF(list, reference.constData()) != VWFResult::Ok) {
        state.SkipWithError("SaveVWF failed");
        return;
    }
    QFile file(QString::fromLocal8Bit(reference));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const QByteArray path = pathOf("peer.vwf");
    const QByteArray temporary = path + ".part";
    cv::Mat bgr;
    for (auto _ : state) {
        for (VWB_WarpBlend* r : list)
            for (std::uint8_t* image : { r->blendMap, r->blackMap }) {
                // A header over the record's own bytes, without a copy. The target bgr is declared
                // outside the loop, so its buffer is reused because the size does not change.
                const cv::Mat rgba(kWriterHeight, kWriterWidth, CV_8UC4, image);
                cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
                // The converted pixels do not go into the file, so this keeps the compiler from
                // treating the conversion as unused.
                benchmark::DoNotOptimize(bgr.data);
            }
        std::FILE* out = std::fopen(temporary.constData(), "wb");
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out);
        // The order matters: fflush moves the stdio buffer to the kernel, and fsync can then bring
        // all of it to the disk. The rename comes after closing, so the target name switches to a
        // finished file.
        std::fflush(out);
        ::fsync(::fileno(out));
        std::fclose(out);
        std::rename(temporary.constData(), path.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

BENCHMARK(BM_SaveVWF)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SaveVWFPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
