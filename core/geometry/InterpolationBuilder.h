#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Interpolation.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class qtXmlSettings;

namespace math {

// Makes and fits warp functions of one type with its parameters, stores the parameters in the
// project file and offers an editor for them. Parentless; its owner deletes it.
class InterpolationBuilder : public QObject
{
    Q_OBJECT
public:
    InterpolationBuilder() = default;
    ~InterpolationBuilder() override;

    virtual Interpolation::INTERPOLATION_TYPE type() const = 0;
    // A new fitted function; the caller deletes it.
    virtual Interpolation* get(std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst)
        = 0;
    virtual std::shared_ptr<Interpolation> getPtr(
        std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst)
        = 0;
    // A new parentless editor of this builder's parameters; the caller takes ownership.
    virtual QWidget* getEditor() = 0;
    // Parameters are child elements of the store's current element; reading emits nothing.
    virtual void readFromXML(qtXmlSettings& settings) = 0;
    virtual void writeToXML(qtXmlSettings& settings) = 0;

    // The functions this builder fits from now on ask it between their steps, from their solver
    // threads, and stay unfitted when it answers true (only the spline takes long enough to ask).
    void setCancelCheck(std::function<bool()> check) { cancelCheck = std::move(check); }

signals:
    void parametersChanged();

protected:
    std::function<bool()> cancelCheck;

    // qtXmlSettings::getBoundedValue on the child element key, warning as this builder's class in
    // the geometry category: a project file from elsewhere must not make a fit allocate without bound.
    int readBounded(
        const qtXmlSettings& settings, const QString& key, int fallback, int minimum, int maximum) const;
    double readBounded(const qtXmlSettings& settings, const QString& key, double fallback, double minimum,
        double maximum) const;
};

} // namespace math
