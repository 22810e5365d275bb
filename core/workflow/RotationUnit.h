#pragma once

#include <QObject>
#include <QString>

class qtXmlSettings;

// A device that turns the camera to a position's heading and pitch (in the unit's own units). The
// project keeps its units as plain QObjects; this is what the rest of the system asks of one. The
// main program makes none.
class RotationUnit : public QObject
{
    Q_OBJECT

public:
    explicit RotationUnit(QObject* parent = nullptr);
    ~RotationUnit() override;

    // The "typeName" attribute of the unit's "RotationUnit" element.
    virtual QString typeName() const = 0;
    // The unit's own content, at the cursor of its "RotationUnit" element.
    virtual void readFromXML(qtXmlSettings& settings) = 0;
    virtual void writeToXML(qtXmlSettings& settings) = 0;
    // Asked of every unit before an automatic run starts.
    virtual bool isReady() = 0;
    // True when the unit reached the heading and pitch.
    virtual bool turnTo(double heading, double pitch) = 0;
};
