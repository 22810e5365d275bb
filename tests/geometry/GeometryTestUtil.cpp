/*
 * Builds repeatable point sets and a synthetic grid projection for geometry tests, and compares
 * results within a tolerance. The data builders keep no state between calls, so equal arguments
 * give equal data. The pool check is different: it changes the thread limit of the global Qt pool
 * while it runs and restores it before returning.
 */
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <chrono>

#include <cmath>
#include <random>

using V2 = amath::Avec2<double>;

std::vector<V2> scattered(int count, unsigned seed, double lo, double hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<V2> pts;
    for (int i = 0; i < count; ++i)
        pts.emplace_back(u(rng), u(rng));
    return pts;
}

// Positions and images are filled in parallel, row by row, so equal indices belong together. Both
// counts must be at least 2, or the division by count - 1 becomes 0/0.
Projection projection(double degrees, int columns, int rows)
{
    Projection p;
    const double t = degrees / 180.0 * 3.141592653589793;
    // The sine term bends columns, so no affine map fits exactly. At 0 degrees (0, 0) lands on
    // (0.25, 0.35).
    const auto place = [t](const V2& q) {
        const double x = 0.5 * (q.x - 0.5) + 0.02 * std::sin(3.0 * q.y);
        const double y = 0.3 * (q.y - 0.5);
        return V2(0.5 + x * std::cos(t) - y * std::sin(t), 0.5 + x * std::sin(t) + y * std::cos(t));
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const V2 q(double(c) / (columns - 1), double(r) / (rows - 1));
            p.positions.push_back(q);
            p.images.push_back(place(q));
        }
    p.originImage = place(V2(0, 0));
    return p;
}

std::vector<cv::Point2f> toCv(const std::vector<V2>& pts)
{
    std::vector<cv::Point2f> out;
    for (const auto& p : pts)
        out.emplace_back(float(p.x), float(p.y));
    return out;
}

// Order and repeats don't matter: {A, A, B} matches {A, B}. Checking both directions catches
// missing as well as extra corners.
bool sameCornerSet(const std::vector<V2>& got, const std::vector<V2>& want, double tol)
{
    const auto covered = [tol](const std::vector<V2>& a, const std::vector<V2>& b) {
        for (const auto& p : a) {
            bool found = false;
            for (const auto& q : b)
                found = found || (p - q).length() < tol;
            if (!found)
                return false;
        }
        return true;
    };
    return covered(got, want) && covered(want, got);
}

void expectNear(
    const amath::Avec2<double>& got, const amath::Avec2<double>& want, double tol, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
}

void expectNear(const amath::Avec3<double>& got, const amath::Avec3<double>& want, double tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// The outer jobs take every thread, so work that waits for another pool thread stalls until the
// deadline.
bool finishesOnAFullPool(const std::function<void(int)>& work, int threads, int seconds)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int previous = pool->maxThreadCount();
    pool->setMaxThreadCount(threads);
    std::vector<QFuture<void>> outer;
    for (int k = 0; k < threads; ++k)
        outer.push_back(QtConcurrent::run(pool, work, k));
    const auto allFinished = [&outer] {
        return std::all_of(outer.begin(), outer.end(), [](const QFuture<void>& f) { return f.isFinished(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!allFinished() && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(5);
    // Read before the limit rises, so jobs freed by the extra threads still count as unfinished.
    const bool finished = allFinished();
    pool->setMaxThreadCount(previous + threads);
    for (QFuture<void>& f : outer)
        f.waitForFinished();
    pool->setMaxThreadCount(previous);
    return finished;
}
