#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/Interpolation.h"

#include <Eigen/Core>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace math {

// Thin-plate spline f(x, y) = a0 + a1·x + a2·y + Σ w_i·U(|(x, y) − c_i|), U(r) = r²·ln r, one per
// target coordinate. Its x and y systems are solved on the global thread pool in parallel.
class SplineInterpolation : public Interpolation
{
public:
    SplineInterpolation();
    ~SplineInterpolation() override;
    SplineInterpolation(const SplineInterpolation&) = delete;
    SplineInterpolation& operator=(const SplineInterpolation&) = delete;

    // The most point pairs a fit runs through: its dense system of (p + 3)² doubles takes O(p³) to
    // solve, minutes and gigabytes for tens of thousands. More pairs are thinned evenly to this many,
    // with a warning.
    static constexpr std::size_t maximumControlPoints = 3000;

    // Blocks until both solver tasks are done. A singular system (coincident or collinear source
    // points without regularisation) is logged and leaves the spline unfitted, evaluating to (0, 0).
    // So does a fit whose cancel check answered true.
    void calc_ptn(std::vector<amath::Avec2<double>>& src, std::vector<amath::Avec2<double>>& dst);

    // Asked by the fit between its steps, from both solver tasks at once, so it must be safe to call
    // from several threads; true stops the fit. None: the fit runs to its end.
    using CancelCheck = std::function<bool()>;
    void setCancelCheck(CancelCheck check) { cancelCheck = std::move(check); }

    // The indices of the pairs a fit of `count` pairs keeps: all of them up to the maximum, else that
    // many spread evenly over the list, the first among them.
    static std::vector<std::size_t> keptPairs(std::size_t count);

    using Interpolation::perform_ptn;
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& point) const override;
    bool isValid() const override { return fitted; }
    INTERPOLATION_TYPE type() const override { return SPLINE; }

    void setRegularization(double value) { regularization = value; }
    double getRegularization() const { return regularization; }

    // (w_0 .. w_(p-1), a0, a1, a2), or null before a fit and when it gave no solution.
    const Eigen::VectorXd* getWeightsX() const { return weightsX ? &*weightsX : nullptr; }
    const Eigen::VectorXd* getWeightsY() const { return weightsY ? &*weightsY : nullptr; }
    // One (source x, target coordinate, source y) triple per point pair.
    const std::vector<amath::Avec3<double>>& getControlPointsX() const { return controlPointsX; }
    const std::vector<amath::Avec3<double>>& getControlPointsY() const { return controlPointsY; }

    // One solver task: the weights of one coordinate, or none when p < 3 or the system is singular.
    static std::optional<Eigen::VectorXd> solve(std::vector<amath::Avec3<double>> controlPoints,
        double regularization, const CancelCheck& cancelled = CancelCheck());

    // Whether the system of these control points is singular: all points on one line, or, without
    // regularisation (diagonal 0), two of them coincide.
    static bool isDegenerate(const std::vector<amath::Avec3<double>>& controlPoints, double diagonal);

private:
    void packForEvaluation();

    std::optional<Eigen::VectorXd> weightsX;
    std::optional<Eigen::VectorXd> weightsY;
    std::vector<amath::Avec3<double>> controlPointsX;
    std::vector<amath::Avec3<double>> controlPointsY;
    double regularization = 0.0;
    bool fitted = false;
    CancelCheck cancelCheck;

    // Centres and halved weights in groups of vector width, padded with zero weights, so the kernel
    // sum runs vectorised and shares each logarithm between x and y.
    std::vector<double> packed;
    double affineX[3] = { 0.0, 0.0, 0.0 };
    double affineY[3] = { 0.0, 0.0, 0.0 };
};

} // namespace math
