/*
 * Checks the rules that turn free text into file names, paths and device addresses, with a table
 * of inputs and expected results for each. sanitised() cleans a single name, pathIn() joins a name
 * and a suffix to a folder or refuses with a warning, and UnitAddress splits a text into host and
 * port and builds a URL from it. The catchers are made anew for each row, so messages belong to
 * one case.
 */
#include "exporters/ExportFileName.h"
#include "exporters/warpunits/UnitAddress.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>

// Replacement is one for one: carriage return and line feed give two underscores. Semicolons,
// colons, equals signs and question marks stay. The empty name, "." and ".." give a null string,
// while "..." is an ordinary name and stays.
TEST(ExportFileName, ReplacesSeparatorsQuotesAndControlCharacters)
{
    const struct
    {
        QString name;
        QString safe;
    } cases[] = {
        { QStringLiteral("Left"), QStringLiteral("Left") },
        { QStringLiteral("../../victim"), QStringLiteral(".._.._victim") },
        { QStringLiteral("a\\b"), QStringLiteral("a_b") },
        { QStringLiteral("show\"; name=\"x"), QStringLiteral("show_; name=_x") },
        { QStringLiteral("line\r\nContent-Type: x"), QStringLiteral("line__Content-Type: x") },
        { QString::fromUtf8("Bühne\t1\x7f"), QString::fromUtf8("Bühne_1_") },
        { QStringLiteral("a/b?c"), QStringLiteral("a_b?c") },
        { QStringLiteral("..."), QStringLiteral("...") },
        { QStringLiteral(""), QString() },
        { QStringLiteral("."), QString() },
        { QStringLiteral(".."), QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(ExportFileName::sanitised(c.name), c.safe);
        // Qt treats a null and an empty string as equal, so the comparison above cannot tell a
        // refusal from an empty result.
        EXPECT_EQ(ExportFileName::sanitised(c.name).isNull(), c.safe.isNull());
    }
}

TEST(ExportFileName, PathsStayInsideTheFolderOrAreRefusedWithAWarning)
{
    const QString folder = makeTempDir();
    const QString base = QDir(folder).absolutePath();
    const struct
    {
        QString name;
        // Added after the name has been judged: ".." is refused even with ".mpcdi" behind it.
        QString suffix;
        QString expected; // relative to the folder; empty: refused
    } cases[] = {
        { QStringLiteral("correction"), QStringLiteral(".mpcdi"), QStringLiteral("correction.mpcdi") },
        { QStringLiteral("../../victim"), QStringLiteral(".png"), QStringLiteral(".._.._victim.png") },
        { QStringLiteral("/etc/passwd"), QString(), QStringLiteral("_etc_passwd") },
        { QStringLiteral(".."), QStringLiteral(".mpcdi"), QString() },
        { QStringLiteral("."), QString(), QString() },
        { QString(), QStringLiteral(".png"), QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        MessageCatcher catcher;
        const QString path = ExportFileName::pathIn(folder, c.name, c.suffix);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(path.isEmpty());
            EXPECT_EQ(catcher.count(QStringLiteral("gives no file inside")), 1);
        } else {
            EXPECT_EQ(path, base + QLatin1Char('/') + c.expected);
            // Replacing characters is silent; only a refusal gives a warning.
            EXPECT_TRUE(catcher.messages().isEmpty());
        }
    }
    QDir(folder).removeRecursively();
}

// Ports from 1 to 65535 pass, and 80 is the default given here. An IPv6 host loses its brackets
// when split, and a bare "::1" is taken whole as a host instead of being cut at a colon.
TEST(UnitAddress, SplitsHostAndPortAndRefusesWhatIsNoAddress)
{
    const struct
    {
        QString text;
        bool ok;
        QString host;
        int port;
        QString url;
    } cases[] = {
        { QStringLiteral("192.168.0.10"), true, QStringLiteral("192.168.0.10"), 80,
            QStringLiteral("http://192.168.0.10/upload/warp") },
        { QStringLiteral("127.0.0.1:8081"), true, QStringLiteral("127.0.0.1"), 8081,
            QStringLiteral("http://127.0.0.1:8081/upload/warp") },
        { QStringLiteral("projector-3.local:65535"), true, QStringLiteral("projector-3.local"), 65535,
            QStringLiteral("http://projector-3.local:65535/upload/warp") },
        { QStringLiteral("[::1]:8000"), true, QStringLiteral("::1"), 8000,
            QStringLiteral("http://[::1]:8000/upload/warp") },
        { QStringLiteral("::1"), true, QStringLiteral("::1"), 80,
            QStringLiteral("http://[::1]/upload/warp") },
        { QStringLiteral("host:65536"), false, {}, 0, {} },
        { QStringLiteral("host:0"), false, {}, 0, {} },
        { QStringLiteral("host:"), false, {}, 0, {} },
        { QStringLiteral("host:80x"), false, {}, 0, {} },
        { QStringLiteral(":80"), false, {}, 0, {} },
        { QString(), false, {}, 0, {} },
        // Texts that would add a login, a path or a query of their own.
        { QStringLiteral("user@evil.example"), true, QStringLiteral("user@evil.example"), 80, QString() },
        { QStringLiteral("evil/other?x=1"), true, QStringLiteral("evil/other?x=1"), 80, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString host;
        int port = 0;
        // Covers both calls below, so the warning may come from either one.
        MessageCatcher catcher;
        EXPECT_EQ(UnitAddress::split(c.text, 80, host, port), c.ok);
        // After a refusal, host and port are left unchecked, so nothing is promised about them.
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
        // Stricter than split(): the last two rows split without complaint but give no URL. Port
        // 80 is not written out in the result, and an IPv6 host gets its brackets back.
        const QUrl url = UnitAddress::url(c.text, 80, QStringLiteral("/upload/warp"));
        EXPECT_EQ(url.toString(), c.url);
        EXPECT_EQ(url.isValid(), !c.url.isEmpty());
        if (c.url.isEmpty()) {
            EXPECT_FALSE(catcher.messages().isEmpty());
        }
    }
}
