/*
 * Times the binarisation of a white and a black capture in three ways: through the threshold
 * editor, as plain OpenCV calls with one pixmap, and through the imaging function with a pixmap
 * for all four layers. The three share one synthetic picture pair, built on first use. Each flips
 * the threshold between 30 and 31, so that no iteration repeats the one before, and reports
 * OpenCV's thread count beside its time.
 */
#include "bench/common/BenchApplication.h"
#include "core/structuredlight/Imaging.h"
#include "ui/recognition/widgets/ThresholdEditor.h"

#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QSlider>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

namespace {

// A 20 megapixel capture pair: a dark picture with sensor noise and the same with a grid of dots.
struct CapturePair
{
    cv::Mat white;
    cv::Mat black;
};

// The pair is const, but copies of a cv::Mat share its pixels, so code that writes into a copy
// would change the input of the later benchmarks.
const CapturePair& capturePair()
{
    static const CapturePair pair = [] {
        CapturePair p;
        p.black = cv::Mat(3648, 5472, CV_8UC1);
        // The fixed seed gives the same noise in every run, which keeps timings comparable.
        cv::RNG rng(7);
        rng.fill(p.black, cv::RNG::NORMAL, 20, 3);
        // A deep copy, so that the dots and the blur below leave the black picture as it is.
        p.white = p.black.clone();
        // Centres lie 120 pixels apart and at least 60 from the border, which gives 30 rows of 45
        // dots.
        for (int y = 60; y < p.white.rows - 60; y += 120)
            for (int x = 60; x < p.white.cols - 60; x += 120)
                cv::circle(p.white, cv::Point(x, y), 25, cv::Scalar(200), cv::FILLED);
        cv::GaussianBlur(p.white, p.white, cv::Size(0, 0), 1.5);
        return p;
    }();
    return pair;
}

void threadCounters(benchmark::State& state)
{
    state.counters["opencv_threads"] = double(cv::getNumThreads());
}

// The editor as the main window opens it, with the dot picture's layer shown; each call moves the
// slider by one, so every iteration binarises anew.
void BM_ThresholdEditorChangedThresh(benchmark::State& state)
{
    benchApplication();
    const CapturePair& pair = capturePair();
    ThresholdEditor editor;
    // Widgets are found by object name; if one is renamed in the form, findChild returns null and
    // the next use of the pointer fails.
    auto* layer = editor.findChild<QComboBox*>(QStringLiteral("cb_layer"));
    layer->setCurrentIndex(layer->findText(QStringLiteral("White")));
    auto* slider = editor.findChild<QSlider*>(QStringLiteral("hs_threshold"));
    editor.whiteImage = pair.white;
    editor.blackImage = pair.black;
    int t = 30;
    for (auto _ : state) {
        // Moving the slider is kept out of the measured time.
        state.PauseTiming();
        t = t == 30 ? 31 : 30;
        {
            // Keeps the slider's signals from starting a binarisation while the clock is stopped.
            // The block ends the silence before the timed call.
            const QSignalBlocker quiet(slider);
            slider->setValue(t);
        }
        state.ResumeTiming();
        editor.changedThresh();
    }
    threadCounters(state);
}
BENCHMARK(BM_ThresholdEditorChangedThresh)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Peer: the same binarisation as OpenCV calls and one grey picture made into a pixmap.
cv::Mat opencvBinarisation(const cv::Mat& white, const cv::Mat& black, int t, cv::Mat& average)
{
    // A pixel survives if white is at least the mean of both pictures plus t. At t = 30 a dot of
    // 200 over 20 has mean 110 and bound 140 and stays; background of 20 in both has bound 50 and
    // goes.
    cv::addWeighted(white, 0.5, black, 0.5, 0.0, average);
    cv::Mat bound;
    cv::add(average, cv::Scalar(t), bound);
    cv::Mat survives;
    cv::compare(white, bound, survives, cv::CMP_GE);
    // The masked copy writes surviving pixels only; the others keep this zero.
    cv::Mat b = cv::Mat::zeros(white.size(), CV_8UC1);
    white.copyTo(b, survives);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    cv::morphologyEx(b, b, cv::MORPH_OPEN, kernel);
    cv::blur(b, b, cv::Size(5, 5));
    // With offset 0 a pixel becomes 255 only when it exceeds the mean of its 11 x 11 surroundings,
    // so flat areas turn 0 whether dark or bright.
    cv::adaptiveThreshold(b, b, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 11, 0);
    return b;
}

void BM_OpenCvBinarisationAndOnePixmap(benchmark::State& state)
{
    benchApplication();
    const CapturePair& pair = capturePair();
    int t = 30;
    for (auto _ : state) {
        t = t == 30 ? 31 : 30;
        cv::Mat average;
        const cv::Mat binary = opencvBinarisation(pair.white, pair.black, t, average);
        // The QImage only wraps the Mat's pixels, hence the explicit row step; the pixmap is the
        // real conversion being timed.
        const QPixmap shown = QPixmap::fromImage(QImage(pair.white.data, pair.white.cols, pair.white.rows,
            int(pair.white.step), QImage::Format_Grayscale8));
        benchmark::DoNotOptimize(binary.data);
        benchmark::DoNotOptimize(shown.cacheKey());
    }
    threadCounters(state);
}
BENCHMARK(BM_OpenCvBinarisationAndOnePixmap)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// For scale: the binarisation with all four layers made into pixmaps at once.
void BM_BinarisationWithEveryLayerPixmap(benchmark::State& state)
{
    benchApplication();
    const CapturePair& pair = capturePair();
    int t = 30;
    for (auto _ : state) {
        t = t == 30 ? 31 : 30;
        cv::Mat average;
        const cv::Mat binary = Imaging::binarization(t, pair.white, pair.black, average);
        // Pointers spare copying the Mat headers; each layer is read as one byte per pixel.
        for (const cv::Mat* m :
            std::initializer_list<const cv::Mat*> { &pair.white, &pair.black, &average, &binary }) {
            const QPixmap pixmap = QPixmap::fromImage(
                QImage(m->data, m->cols, m->rows, int(m->step), QImage::Format_Grayscale8));
            benchmark::DoNotOptimize(pixmap.cacheKey());
        }
    }
    threadCounters(state);
}
BENCHMARK(BM_BinarisationWithEveryLayerPixmap)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
