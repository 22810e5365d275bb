#include "core/geometry/FrustumGenerator3D.h"

#include "core/project/qtXmlSettings.h"

void FrustumGenerator3D::readFromXML(qtXmlSettings& settings)
{
    const FrustumGenerator3D defaults;
    lockOrientation
        = settings.getValue(QStringLiteral("lockOrientation"), int(defaults.lockOrientation)) != 0;
    orientationType = settings.getValue(QStringLiteral("orientationType"), defaults.orientationType);
    rollType = settings.getValue(QStringLiteral("rollType"), defaults.rollType);
    symmetricFrustum
        = settings.getValue(QStringLiteral("symmetricFrustum"), int(defaults.symmetricFrustum)) != 0;
    actualPoints = settings.getValue(QStringLiteral("actualPoints"), int(defaults.actualPoints)) != 0;
    round = settings.getValue(QStringLiteral("round"), int(defaults.round)) != 0;
}

void FrustumGenerator3D::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("lockOrientation"), int(lockOrientation));
    settings.setValue(QStringLiteral("orientationType"), orientationType);
    settings.setValue(QStringLiteral("rollType"), rollType);
    settings.setValue(QStringLiteral("symmetricFrustum"), int(symmetricFrustum));
    settings.setValue(QStringLiteral("actualPoints"), int(actualPoints));
    settings.setValue(QStringLiteral("round"), int(round));
}
