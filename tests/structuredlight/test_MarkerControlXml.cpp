/*
 * Writes marker settings into a project file and reads them back, checking that the element layout
 * holds and that passwords go to CredentialStore instead of the XML. Each test runs in a fresh
 * temporary folder with the keychain switched off. The save helper builds a new document around
 * one MarkerControl, pythonView shows the result through an independent XML reader, and
 * qtXmlSettings loads it again. The credential key ties writing and reading together: both use the
 * same file path, since the passwords are looked up under it.
 */
#include "core/structuredlight/MarkerControl.h"

#include "core/project/qtXmlSettings.h"
#include "core/project/CredentialStore.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Lists the "MarkerControl" element as Python's XML reader sees it: group/key=text, in file order.
QString pythonView(const QString& file, int& code)
{
    QString errors;
    const QString out = runPython(
        QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                       "m = ET.parse(sys.argv[1]).getroot().find('PosFinder/MarkerControl')\n"
                       "for c in m:\n"
                       "    if len(c) == 0:\n"
                       "        print(c.tag + '=' + (c.text or ''))\n"
                       "    else:\n"
                       "        print(c.tag + ': ' + ' '.join(k.tag + '=' + (k.text or '') for k in c))\n"),
        { file }, &code, &errors);
    // On failure the caller gets Python's error text instead, so a failed comparison shows the
    // reason; code -1 is how the tests recognise that Python is absent.
    return code == 0 ? out : errors;
}

} // namespace

class MarkerControlXml : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before a test saves or reads a password, so that test secrets stay out of the
        // real keychain; TearDown switches it on again for the tests that follow.
        CredentialStore::setKeychainEnabled(false);
        dir = makeTempDir();
        file = QDir(dir).filePath(QStringLiteral("project.xml"));
    }
    void TearDown() override
    {
        QDir(dir).removeRecursively();
        CredentialStore::setKeychainEnabled(true);
    }

    // The group has to be open before writeToXML, which adds its element to the current one, and
    // is closed again before the document is saved.
    bool save(MarkerControl& control)
    {
        qtXmlSettings settings;
        settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
        settings.pushGroup(QStringLiteral("PosFinder"));
        control.writeToXML(settings);
        settings.popTag();
        return settings.saveFile(file, false);
    }

    QString dir, file;
};

TEST_F(MarkerControlXml, WritesEveryGroupInOrderWithoutPasswords)
{
    MarkerControl control;
    control.credentialKey = file;
    control.type = MarkerControl::PowerStrip;
    // The characters @, / and # have a meaning in URLs, so this password also shows that the store
    // returns it unaltered.
    control.aviosys.password = QStringLiteral("a@b/c#d");
    control.netIo.password = QStringLiteral("strip-secret");
    control.netIo.usePlugs = { true, false, true, false };
    control.tcp.addEndline = true;
    MessageCatcher catcher;
    ASSERT_TRUE(save(control));
    int code = 0;
    const QString view = pythonView(file, code);
    // The skip returns from the test, so without Python the read-back below is not run either.
    if (code == -1)
        GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(view.toStdString(),
        QStringLiteral("Type=4\n"
                       "Manual=\n"
                       "Batch: SWITCH_ON= SWITCH_OFF= DURATION=1000\n"
                       "Aviosys: IP_ADDRESS=0.0.0.0 PORT=80 USER=quorv DURATION=1000\n"
                       "NetIO: IP_ADDRESS=0.0.0.0 PORT=1234 USER=quorv DURATION=1000 NUMBEROFPLUGS=4 "
                       "USEPLUGS=1 0 1 0\n"
                       "CodeOSC: IP_ADDRESS=0.0.0.0 PORT=10000 DURATION=1000\n"
                       "URL: SWITCH_ON= SWITCH_OFF= DURATION=1000\n"
                       "MarkerTCP: IP_ADDRESS=127.0.0.1 PORT=23 DURATION=1000 SWITCH_ON= SWITCH_OFF= "
                       "ADD_ENDLINE=1\n")
            .toStdString());
    EXPECT_FALSE(readAll(file).contains(QStringLiteral("strip-secret")));
    EXPECT_FALSE(readAll(file).contains(QStringLiteral("a@b/c#d")));
    for (const QString& m : catcher.messages())
        EXPECT_FALSE(m.contains(QStringLiteral("secret")) || m.contains(QStringLiteral("a@b/c#d")));
    // Two passwords are saved, yet the notice must appear once, not once for each of them.
    EXPECT_EQ(catcher.count(QStringLiteral("will not be remembered")), 1);

    // Read back in the same program: the passwords come from the store.
    qtXmlSettings settings;
    ASSERT_TRUE(settings.loadFile(file, false));
    ASSERT_TRUE(settings.pushTag(QStringLiteral("PosFinder")));
    MarkerControl read;
    read.credentialKey = file;
    EXPECT_TRUE(read.readFromXML(settings));
    EXPECT_EQ(read.type, MarkerControl::PowerStrip);
    EXPECT_EQ(read.netIo.password, QStringLiteral("strip-secret"));
    EXPECT_EQ(read.aviosys.password, QStringLiteral("a@b/c#d"));
    EXPECT_EQ(read.netIo.usePlugs, (std::vector<bool> { true, false, true, false }));
    EXPECT_TRUE(read.tcp.addEndline);
}

TEST_F(MarkerControlXml, OlderFilesShiftTheTypeAndLoseTheirPasswordOnSave)
{
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // This older layout has no Manual element, and its Type 1 is read as PowerSwitch, which is
    // saved as 3: a shift by two. The password stands in the XML as PASSWD, and Extra is an
    // element that the layout in the test above does not have.
    old.write(
        "<?xml version=\"1.0\"?>\n<project version=\"4.0\"><PosFinder><MarkerControl><Type>1</Type>"
        "<Aviosys><IP_ADDRESS>10.0.0.5</IP_ADDRESS><PASSWD>old-secret</PASSWD><Extra>kept</Extra></Aviosys>"
        "<NetIO><USEPLUGS>1 1</USEPLUGS></NetIO>"
        "</MarkerControl></PosFinder></project>\n");
    old.close();
    qtXmlSettings settings;
    ASSERT_TRUE(settings.loadFile(file, false));
    ASSERT_TRUE(settings.pushTag(QStringLiteral("PosFinder")));
    MarkerControl control;
    control.credentialKey = file;
    ASSERT_TRUE(control.readFromXML(settings));
    EXPECT_EQ(settings.current.tagName(), QStringLiteral("PosFinder")); // back where it started
    EXPECT_EQ(settings.level, 1);
    EXPECT_EQ(control.type, MarkerControl::PowerSwitch);
    EXPECT_EQ(control.aviosys.host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(control.aviosys.password, QStringLiteral("old-secret"));
    // The list is shorter than the four plugs: 1 1 fills the first two and the rest become false.
    EXPECT_EQ(control.netIo.usePlugs, (std::vector<bool> { true, true, false, false }));
    EXPECT_EQ(control.codeOSC.port, 10000);

    // Writes into the loaded document rather than a new one, so PASSWD has to be taken out while
    // Extra stays. The position must come back to PosFinder, since popTag below leaves just one
    // level.
    control.writeToXML(settings);
    EXPECT_EQ(settings.current.tagName(), QStringLiteral("PosFinder"));
    EXPECT_EQ(settings.level, 1);
    settings.popTag();
    ASSERT_TRUE(settings.saveFile(file, false));
    const QString text = readAll(file);
    EXPECT_FALSE(text.contains(QStringLiteral("PASSWD")));
    EXPECT_FALSE(text.contains(QStringLiteral("old-secret")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Manual")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Type>3</Type>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Extra>kept</Extra>")));
    QString stored;
    ASSERT_TRUE(CredentialStore::read(file, QStringLiteral("Aviosys"), stored));
    EXPECT_EQ(stored, QStringLiteral("old-secret"));

    // No file holds the password: not the project, not the home folder's settings.
    int code = 0;
    // Searches the first 1 << 20 = 1048576 bytes of each readable file in the temporary folder and
    // under .config, and prints the number of hits.
    const QString found = runPython(
        QStringLiteral("import os, sys\n"
                       "hits = []\n"
                       "for root in sys.argv[1:]:\n"
                       "    for d, _, fs in os.walk(root):\n"
                       "        for f in fs:\n"
                       "            p = os.path.join(d, f)\n"
                       "            try:\n"
                       "                if b'old-secret' in open(p, 'rb').read(1 << 20): hits.append(p)\n"
                       "            except OSError: pass\n"
                       "print(len(hits))\n"),
        { dir, QDir::home().filePath(QStringLiteral(".config")) }, &code);
    if (code == 0) {
        EXPECT_EQ(found.trimmed(), QStringLiteral("0"));
    }
}
