/*
 * Checks how the preview settings of the projector control are stored in and read from the
 * projectorcontrol group of a project document. The tests write a config whose values all differ
 * from the defaults, then read it back through a compressed file, look at the raw XML or rewrite a
 * group that already exists. Two sets of defaults are kept apart: those of a new config object and
 * those used for keys missing from a group. Reading and writing must also leave the document's
 * cursor on the root, which is level 0.
 */
#include "core/output/ProjectorControlConfig.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A project document read from `inner`, the children of its root, with the cursor on the root.
void loadProject(qtXmlSettings& settings, const QString& inner, bool compressed = false)
{
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("config.hvlconfig"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray xml = QStringLiteral("<project version=\"4.0\">%1</project>").arg(inner).toUtf8();
    // The compressed flag has to match in writing and loading, so the same argument decides both
    // here.
    file.write(compressed ? qCompress(xml) : xml);
    file.close();
    ASSERT_TRUE(settings.loadFile(path, compressed, false));
    // The directory can go at once because the tests work on the loaded document and not on the
    // file.
    QDir(dir).removeRecursively();
}

// Every value differs both from a new config and from the defaults for missing keys, so a field
// that is not written, not read or wrongly reset shows up. The negative row count also checks that
// the sign survives. A new field needs a value here and a line in expectEqual.
ProjectorControlConfig changed()
{
    ProjectorControlConfig config;
    config.enableOutlines = false;
    config.whiteOutlines = true;
    config.previewQuality = 7;
    config.previewColumns = 33;
    config.previewRows = -4;
    config.previewSubdivision = true;
    return config;
}

void expectEqual(const ProjectorControlConfig& a, const ProjectorControlConfig& b)
{
    EXPECT_EQ(a.enableOutlines, b.enableOutlines);
    EXPECT_EQ(a.whiteOutlines, b.whiteOutlines);
    EXPECT_EQ(a.previewQuality, b.previewQuality);
    EXPECT_EQ(a.previewColumns, b.previewColumns);
    EXPECT_EQ(a.previewRows, b.previewRows);
    EXPECT_EQ(a.previewSubdivision, b.previewSubdivision);
}

} // namespace

TEST(ProjectorControlConfig, NewProjectValues)
{
    const ProjectorControlConfig config;
    // These are the values without any document. The grid of 90 x 45 is not the 180 x 90 that a
    // group without those keys gives.
    EXPECT_TRUE(config.enableOutlines);
    EXPECT_FALSE(config.whiteOutlines);
    EXPECT_EQ(config.previewQuality, 2);
    EXPECT_EQ(config.previewColumns, 90);
    EXPECT_EQ(config.previewRows, 45);
    EXPECT_FALSE(config.previewSubdivision);
}

TEST(ProjectorControlConfig, RoundTripThroughCompressedFile)
{
    qtXmlSettings out;
    out.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    ProjectorControlConfig config = changed();
    config.writeToXML(out);
    // Writing enters the group and must leave it again; otherwise whatever is written next would
    // land inside projectorcontrol.
    EXPECT_EQ(out.level, 0);
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("config.hvlconfig"));
    ASSERT_TRUE(out.saveFile(path, true));

    qtXmlSettings in;
    ASSERT_TRUE(in.loadFile(path, true, false));
    QDir(dir).removeRecursively();
    // Starts from the new config values, so equality with the changed config can only come from
    // what was read.
    ProjectorControlConfig back;
    back.readFromXML(in);
    expectEqual(back, config);
    EXPECT_EQ(in.level, 0);
}

TEST(ProjectorControlConfig, WrittenForm)
{
    qtXmlSettings out;
    out.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    changed().writeToXML(out);
    const QByteArray text = out.document.toByteArray(1);

    // A second XML library reads the text, so the stored form is checked without relying on the
    // reader that belongs to the writer.
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(text.constData(), size_t(text.size())), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* group = document.RootElement()->FirstChildElement("projectorcontrol");
    ASSERT_NE(group, nullptr);
    std::vector<std::pair<std::string, std::string>> keys;
    // Walking the siblings checks names, order and number of the keys at once, so an added key
    // fails too. GetText gives null for an element without text, and a std::string must not be
    // built from null.
    for (const tinyxml2::XMLElement* e = group->FirstChildElement(); e; e = e->NextSiblingElement())
        keys.emplace_back(e->Name(), e->GetText() ? e->GetText() : "");
    const std::vector<std::pair<std::string, std::string>> expected
        = { { "enable_outlines", "0" }, { "white_outlines", "1" }, { "preview_quality", "7" },
              { "preview_columns", "33" }, { "preview_rows", "-4" }, { "preview_subdivision", "1" } };
    EXPECT_EQ(keys, expected);
}

TEST(ProjectorControlConfig, RewriteUpdatesTheExistingGroup)
{
    qtXmlSettings settings;
    loadProject(settings,
        QStringLiteral("<first/><projectorcontrol><preview_rows>1</preview_rows><extra>kept</extra>"
                       "</projectorcontrol><last/>"));
    changed().writeToXML(settings);
    // A writer that appended a new group beside the old one would give 2 here.
    EXPECT_EQ(settings.getNumTags(QStringLiteral("projectorcontrol")), 1);
    // The default of 0 differs from the expected -4, so a key that is not found cannot pass.
    EXPECT_EQ(settings.getValue(QStringLiteral("projectorcontrol:preview_rows"), 0), -4);
    EXPECT_EQ(settings.getValue(QStringLiteral("projectorcontrol:extra"), QString()), QStringLiteral("kept"));
    // The neighbours show that the group kept its place: if it were removed and appended again,
    // projectorcontrol and not last would be the final child.
    EXPECT_EQ(settings.root.firstChildElement().tagName(), QStringLiteral("first"));
    EXPECT_EQ(settings.root.lastChildElement().tagName(), QStringLiteral("last"));
}

TEST(ProjectorControlConfig, MissingGroupChangesNothing)
{
    qtXmlSettings settings;
    // The key exists, but in a different group, so its 3 must not be picked up. Without a
    // projectorcontrol group the config keeps its values and takes no defaults.
    loadProject(settings, QStringLiteral("<other><preview_rows>3</preview_rows></other>"));
    ProjectorControlConfig config = changed();
    config.readFromXML(settings);
    expectEqual(config, changed());
    EXPECT_EQ(settings.level, 0);
    EXPECT_EQ(settings.current, settings.root);
}

TEST(ProjectorControlConfig, MissingKeysReadTheirDefaults)
{
    qtXmlSettings settings;
    loadProject(
        settings, QStringLiteral("<projectorcontrol><white_outlines>2</white_outlines></projectorcontrol>"));
    // Starting from the changed values shows that missing keys are reset and not kept: the columns
    // go from 33 to 180 and the rows from -4 to 90. That is the opposite of a missing group, which
    // changes nothing.
    ProjectorControlConfig config = changed();
    config.readFromXML(settings);
    EXPECT_TRUE(config.enableOutlines);
    EXPECT_TRUE(config.whiteOutlines); // any non-zero integer
    EXPECT_EQ(config.previewQuality, 2);
    EXPECT_EQ(config.previewColumns, 180);
    EXPECT_EQ(config.previewRows, 90);
    EXPECT_FALSE(config.previewSubdivision);
    EXPECT_EQ(settings.level, 0);
}
