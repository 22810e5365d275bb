/*
 * Takes fade shapes through the project's XML store, either from literal text, to document bytes,
 * or through a saved file and back. Each path works inside one "fade" group, whose name must match
 * the literal in loadFadeGroup(). The gtest assertions here leave only the function they stand in,
 * so a caller continues after a failure.
 */
#include "FadeoutTestUtil.h"

#include "core/blending/Fadeout.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const QString kGroup = QStringLiteral("fade");

void writeInto(qtXmlSettings& settings, Fadeout& shape)
{
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    // The empty group is written first so that pushTag() has something to enter; the shape then
    // writes below it.
    settings.writeTag(kGroup, QString());
    ASSERT_TRUE(settings.pushTag(kGroup));
    shape.writeToXML(settings);
    settings.popTag();
}

} // namespace

void loadFadeGroup(qtXmlSettings& settings, const QString& inner)
{
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("fade.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<project version=\"4.0\"><fade>%1</fade></project>").arg(inner).toUtf8());
    file.close();
    ASSERT_TRUE(settings.loadFile(path, false, false));
    // The cursor stays inside the group on return, ready for readFromXML().
    ASSERT_TRUE(settings.pushTag(kGroup));
    // The store has already read the file, so the folder can go.
    QDir(dir).removeRecursively();
}

QByteArray writeFadeGroup(Fadeout& shape)
{
    qtXmlSettings settings;
    writeInto(settings, shape);
    return settings.document.toByteArray(1);
}

void roundTrip(Fadeout& shape, Fadeout& into)
{
    qtXmlSettings out;
    writeInto(out, shape);
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("config.hvlconfig"));
    ASSERT_TRUE(out.saveFile(path, true));
    // A fresh store, so that whatever `into` receives has come through the file.
    qtXmlSettings in;
    ASSERT_TRUE(in.loadFile(path, true, false));
    QDir(dir).removeRecursively();
    ASSERT_TRUE(in.pushTag(kGroup));
    into.readFromXML(in);
}
