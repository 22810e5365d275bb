#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <QObject>

#include <vector>

class ModifierStep;
class qtXmlSettings;

// The ordered corrections the project runs over a projector's measured mesh. It owns its steps
// (QObject children) and forwards their settingsChanged(). Authored only through the project file.
class ModifierStack : public QObject
{
    Q_OBJECT

public:
    explicit ModifierStack(QObject* parent = nullptr);
    ~ModifierStack() override;

    const std::vector<ModifierStep*>& getSteps() const { return steps; }

    // Deletes every step and emits settingsChanged() once, also when there was none.
    void clear();
    // Replaces all steps by the "modifier" children of the current element; one settingsChanged().
    void readFromXML(qtXmlSettings& settings);
    // Replaces the children of the current element by one "modifier" element per step.
    void writeToXML(qtXmlSettings& settings);

    // Runs, in stack order, every enabled step with a modifier that selects the projector (by its
    // number, or by mappingIndex, the screen it is mapped to); each step sees the previous one's result.
    void apply(int projector, int mappingIndex, std::vector<amath::Avec3<double>>& vertices,
        std::vector<amath::Avec2<double>>& uvs, std::vector<long>& indices) const;

signals:
    void settingsChanged();

private:
    void deleteSteps();

    std::vector<ModifierStep*> steps;
};
