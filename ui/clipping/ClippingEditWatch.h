#pragma once

#include <QObject>
#include <QString>

class ClippingScene;

// Tells real edits of a scene from repaints: a selection, a hover or a render repaints the scene
// without changing what its file form holds, so only a change of that form counts as an edit.
class ClippingEditWatch : public QObject
{
    Q_OBJECT

public:
    // A child of the scene; it starts from the scene's present content.
    explicit ClippingEditWatch(ClippingScene* scene);

    // The scene's present content becomes the unedited state (after reading or writing it).
    void rebase();

signals:
    void edited();

private slots:
    void onSceneChanged();

private:
    QString content() const;

    ClippingScene* scene;
    QString last;
};
