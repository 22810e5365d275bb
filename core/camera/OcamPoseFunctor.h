#pragma once

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <array>
#include <vector>

// Residuals of the omnidirectional pose: for parameters (rotation vector, translation) the measured
// pixels minus the affine-corrected projections of the world points, x and y interleaved.
struct OcamPoseFunctor
{
    using Scalar = double;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;

    int inputs_ = 6;
    int values_ = 0; // 2N
    std::array<double, 5> affine {}; // c, d, e, cx, cy
    std::vector<double> coefficients; // a0, 0, a2, a3, a4
    cv::Mat pixelX; // 1 × N
    cv::Mat pixelY; // 1 × N
    cv::Mat worldPoints; // 3 × N

    int inputs() const { return inputs_; }
    int values() const { return values_; }
    int operator()(const Eigen::VectorXd& parameters, Eigen::VectorXd& residuals) const;
};
