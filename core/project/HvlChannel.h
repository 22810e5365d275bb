#pragma once

#include <QObject>

#include <memory>

class RemoteProjector;
class SorelProjectBase;
struct ProjectorData;

// The way the tools reach one projector's output. The project creates one per projector record and
// re-emits its own settingsChanged() through every channel. A channel without a project does nothing.
class HvlChannel : public QObject
{
    Q_OBJECT

public:
    // The project is not owned; it is normally also the parent.
    HvlChannel(SorelProjectBase* project, int number, QObject* parent = nullptr);
    ~HvlChannel() override;

    int getNumber() const { return number; }

    // Hands the record to the project, then drops the cached output so the next use builds it anew.
    void setProjectorData(const ProjectorData& data);
    void invalidateRemoteProjector();
    // The projector's output, built on first use from its database record; empty without a project
    // or while its output class cannot be built. Only a built output is kept, so a later call retries.
    std::shared_ptr<RemoteProjector> getRemoteProjector();

    int number;
    SorelProjectBase* project;

signals:
    void settingsChanged();

private:
    std::shared_ptr<RemoteProjector> output;
};
