#include "OverrideReaders.h"
#include "tests/common/TestUtil.h"
#include "tests/mainwindow/HallCopy.h"
#include "ui/recognition/ThresholdOverride.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray withThreshold(const QByteArray& text)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pos_param version=\"1.0\">\n <ALG_OBJS_BINTHRESH>"
        + text + "</ALG_OBJS_BINTHRESH>\n</pos_param>\n";
}

QByteArray entityExpansion()
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE pos_param [\n <!ENTITY a \"aaaaaaaaaa\">\n"
           " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n <!ENTITY c "
           "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
           " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n]>\n"
           "<pos_param version=\"1.0\"><ALG_OBJS_BINTHRESH>&d;</ALG_OBJS_BINTHRESH></pos_param>\n";
}

QByteArray deepNesting(int depth)
{
    QByteArray text = "<pos_param version=\"1.0\"><ALG_OBJS_BINTHRESH>30</ALG_OBJS_BINTHRESH>";
    for (int i = 0; i < depth; ++i)
        text += "<n>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    return text + "</pos_param>";
}

// Well-formed, with a threshold, but beyond what an override file needs.
QByteArray oversized()
{
    return "<pos_param version=\"1.0\"><ALG_OBJS_BINTHRESH>30</ALG_OBJS_BINTHRESH><!--"
        + QByteArray(int(thresholdOverride::kMaxFileBytes), 'x') + "--></pos_param>";
}

struct ReadCase
{
    const char* name;
    QByteArray bytes;
    std::optional<int> expected;
};

const ReadCase kReadCases[] = {
    { "as written", withThreshold("37"), 37 },
    { "no element", "<pos_param version=\"1.0\"/>", 10 },
    { "empty element", "<pos_param version=\"1.0\"><ALG_OBJS_BINTHRESH/></pos_param>", 10 },
    { "only deeper down", "<pos_param><x><ALG_OBJS_BINTHRESH>5</ALG_OBJS_BINTHRESH></x></pos_param>", 10 },
    { "first of two",
        "<pos_param><ALG_OBJS_BINTHRESH>40</ALG_OBJS_BINTHRESH><ALG_OBJS_BINTHRESH>50</ALG_OBJS_BINTHRESH>"
        "</pos_param>",
        40 },
    { "lowest", withThreshold("-1"), -1 },
    { "fraction cut", withThreshold("37.9"), 37 },
    { "above the range", withThreshold("300"), 254 },
    { "below the range", withThreshold("-5"), -1 },
    { "huge", withThreshold("1e30"), 254 },
    { "huge negative", withThreshold("-1e30"), -1 },
    { "not a number", withThreshold("NaN"), 0 },
    { "text", withThreshold("abc"), 0 },
    { "entity declarations", entityExpansion(), std::nullopt },
    { "300 levels deep", deepNesting(300), std::nullopt },
    { "empty file", "", std::nullopt },
    { "not well-formed", "<pos_param><ALG_OBJS_BINTHRESH>30</pos_param>", std::nullopt },
    { "oversized", oversized(), std::nullopt },
};

class ThresholdOverrideTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    void TearDown() override { QDir(folder).removeRecursively(); }
    QString file() const { return QDir(folder).filePath(QStringLiteral("param.xml")); }

    QString folder;
};

TEST_F(ThresholdOverrideTest, ReadsTheFirstThresholdClampedAndNothingFromHostileFiles)
{
    EXPECT_EQ(thresholdOverride::filePath(folder), file());
    EXPECT_EQ(thresholdOverride::read(folder), std::nullopt) << "no file";
    MessageCatcher messages;
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file(), c.bytes));
        messages.clear();
        EXPECT_EQ(thresholdOverride::read(folder), c.expected);
        // A file that is there but not taken says which one.
        if (!c.expected) {
            EXPECT_TRUE(messages.contains("sorel.ui", file()));
        }
    }
}

TEST_F(ThresholdOverrideTest, AFreshFileHoldsOnlyTheThresholdAsPythonAndXmllintReadIt)
{
    for (const ReadCase& c : kReadCases) {
        if (c.expected)
            continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(file(), c.bytes));
        ASSERT_TRUE(thresholdOverride::write(folder, 37));
        QString lint;
        EXPECT_EQ(overrideReaders::xmllint(file(), &lint), 0) << lint.toStdString();
        QString errors;
        const QJsonObject xml = overrideReaders::python(file(), &errors);
        ASSERT_FALSE(xml.isEmpty()) << errors.toStdString();
        EXPECT_EQ(xml["root"].toString(), QStringLiteral("pos_param"));
        EXPECT_EQ(xml["version"].toString(), QStringLiteral("1.0"));
        EXPECT_EQ(xml["threshold"].toString(), QStringLiteral("37"));
        EXPECT_EQ(xml["children"].toArray().size(), 1);
        static const QRegularExpression declaration(
            QStringLiteral("^<\\?xml version=['\"]1\\.0['\"] encoding=['\"]UTF-8['\"]\\?>"));
        EXPECT_TRUE(declaration.match(QString::fromUtf8(readFile(file()))).hasMatch());
    }
    ASSERT_TRUE(QFile::remove(file()));
    ASSERT_TRUE(thresholdOverride::write(folder, -1));
    EXPECT_EQ(overrideReaders::python(file())["threshold"].toString(), QStringLiteral("-1"));
    ASSERT_TRUE(thresholdOverride::write(folder, 999));
    EXPECT_EQ(overrideReaders::python(file())["threshold"].toString(), QStringLiteral("254"));
}

TEST_F(ThresholdOverrideTest, WritingKeepsEverythingElseOfAReadableFile)
{
    const QByteArray before = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<pos_param version=\"1.0\" note=\"hand made\">\n"
                              " <comment_el>keep me</comment_el>\n"
                              " <ALG_OBJS_BINTHRESH>12</ALG_OBJS_BINTHRESH>\n"
                              " <ALG_OBJS_BINTHRESH>99</ALG_OBJS_BINTHRESH>\n"
                              " <other a=\"1\">z</other>\n"
                              "</pos_param>\n";
    ASSERT_TRUE(writeFile(file(), before));
    const QString original = QDir(folder).filePath(QStringLiteral("original.xml"));
    ASSERT_TRUE(writeFile(original, before));
    ASSERT_TRUE(thresholdOverride::write(folder, 55));

    // Everything but the first threshold's text, as Python sees it.
    const QString dump = QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                        "r = E.parse(sys.argv[1]).getroot()\n"
                                        "r.find('ALG_OBJS_BINTHRESH').text = '-'\n"
                                        "print([(e.tag, sorted(e.attrib.items()), (e.text or '').strip()) "
                                        "for e in r.iter()])\n");
    int code = 0;
    QString errors;
    const QString expected = runPython(dump, { original }, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(runPython(dump, { file() }, &code), expected);
    EXPECT_EQ(overrideReaders::python(file())["threshold"].toString(), QStringLiteral("55"));
    EXPECT_EQ(overrideReaders::xmllint(file()), 0);
}

TEST_F(ThresholdOverrideTest, RemovingDeletesTheFileAndAMissingOneIsNoError)
{
    ASSERT_TRUE(writeFile(file(), withThreshold("37")));
    const QString neighbour = QDir(folder).filePath(QStringLiteral("ImageBlack.tif"));
    ASSERT_TRUE(writeFile(neighbour, "kept"));
    EXPECT_TRUE(thresholdOverride::remove(folder));
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
    EXPECT_TRUE(thresholdOverride::remove(folder));
}

// A pipe in place of the file would block a plain read until someone writes into it.
TEST_F(ThresholdOverrideTest, APipeNamedLikeTheFileIsNoOverrideAndDoesNotBlock)
{
    const QByteArray pipe = QFile::encodeName(file());
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    auto reading = std::async(std::launch::async, [this] { return thresholdOverride::read(folder); });
    const bool finished = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
        // Opening the other end releases the blocked reader, so the test ends either way.
        const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(reading.get(), std::nullopt);
}

} // namespace
