#pragma once

#include <QObject>
#include <QString>

class MeshModifier;

// One entry of the modifier stack: a modifier and the projectors it applies to. maskType 1 selects
// the projectors mapped to screen number mask, 2 the projector numbered mask, anything else all.
class ModifierStep : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of modifier (may be null) and forwards its settingsChanged().
    ModifierStep(QObject* parent, MeshModifier* modifier, bool enabled, QString name);

    bool enabled;
    QString name; // free text
    MeshModifier* modifier; // owned, QObject child
    int maskType = 0;
    int mask = 0;

signals:
    void settingsChanged();
};
