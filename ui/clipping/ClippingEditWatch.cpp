/*
 * Writes the scene out as text after each change signal and emits edited() when it differs from
 * the text kept before, so every repaint costs one full serialisation.
 */
#include "ClippingEditWatch.h"
#include "ClippingScene.h"

#include <QTextStream>

// content() reads scene, which is therefore declared and initialised before last.
ClippingEditWatch::ClippingEditWatch(ClippingScene* scene)
    : QObject(scene)
    , scene(scene)
    , last(content())
{
    connect(scene, &QGraphicsScene::changed, this, &ClippingEditWatch::onSceneChanged);
}

void ClippingEditWatch::rebase()
{
    last = content();
}

void ClippingEditWatch::onSceneChanged()
{
    QString now = content();
    if (now == last)
        return;
    last = std::move(now);
    emit edited();
}

QString ClippingEditWatch::content() const
{
    QString text;
    QTextStream stream(&text);
    scene->toXML().save(stream, 0);
    return text;
}
