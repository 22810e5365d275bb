#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <QObject>
#include <QString>

#include <vector>

class Mapping;
class qtXmlSettings;

namespace math {
class InterpolationBuilder;
}

// One correction of a projector's measured mesh, run by the modifier stack. Every change of its
// parameters, also of the objects it owns, is reported through settingsChanged().
class MeshModifier : public QObject
{
    Q_OBJECT

public:
    explicit MeshModifier(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // The name under which MeshModifierFactory makes it.
    virtual QString typeName() const = 0;
    // Parameters are child elements of the store's current element.
    virtual void readFromXML(qtXmlSettings& settings) = 0;
    virtual void writeToXML(qtXmlSettings& settings) = 0;
    // Changes the mesh in place; vertices in world coordinates, uvs and indices as the caller passes them.
    virtual void modify(std::vector<amath::Avec3<double>>& vertices, std::vector<amath::Avec2<double>>& uvs,
        std::vector<long>& indices)
        = 0;

signals:
    void settingsChanged();

protected:
    // A screen mapping inside the named child; reading leaves it as it is when the child is missing.
    static void readMapping(qtXmlSettings& settings, const QString& name, Mapping* mapping);
    static void writeMapping(qtXmlSettings& settings, const QString& name, Mapping* mapping);
    // A new parentless builder of the type the "interpolation" child names (defaultType when it names
    // none), with its parameters read; null without that child or for a type no builder makes.
    static math::InterpolationBuilder* readBuilder(qtXmlSettings& settings, int defaultType);
    static void writeBuilder(qtXmlSettings& settings, math::InterpolationBuilder* builder);
};
