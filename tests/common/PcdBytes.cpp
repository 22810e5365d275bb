/*
 * Produces PCD files as byte arrays and alters single spots in them for tests. The header edits
 * use dataStart() to stay within the header, and return a message in place of the file when the
 * text is not found there.
 */
#include "tests/common/PcdBytes.h"

#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>

QByteArray writtenBytes(const std::function<void(const std::string& file)>& write)
{
    const QString folder = makeTempDir();
    const std::string file = (folder + QStringLiteral("/c.pcd")).toStdString();
    write(file);
    QFile in(QString::fromStdString(file));
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    QDir(folder).removeRecursively();
    return bytes;
}

int dataStart(const QByteArray& pcd)
{
    // The leading line feed ties the match to the start of a line. In "A\nDATA ascii\n1" it is
    // found at 1, the next line feed at 12, and the data starts at 13.
    const int data = pcd.indexOf("\nDATA ");
    return data < 0 ? -1 : pcd.indexOf('\n', data + 1) + 1;
}

QByteArray withHeaderLine(QByteArray pcd, const QByteArray& from, const QByteArray& to)
{
    const int at = pcd.indexOf("\n" + from + "\n");
    // A match at or after the data start is chance data, not a header line.
    if (at < 0 || at >= dataStart(pcd))
        return QByteArray("header line not found: ") + from;
    return pcd.replace(at + 1, from.size(), to);
}

QByteArray withKeyword(QByteArray pcd, const QByteArray& from, const QByteArray& to)
{
    const int at = pcd.indexOf("\n" + from + " ");
    if (at < 0 || at >= dataStart(pcd))
        return QByteArray("header keyword not found: ") + from;
    return pcd.replace(at + 1, from.size(), to);
}

// The lowest byte goes first: 0x01020304 is stored as 04 03 02 01. All four bytes must lie within
// the data.
QByteArray withDataWord(QByteArray pcd, int offset, quint32 value)
{
    const int at = dataStart(pcd) + offset;
    for (int i = 0; i < 4; ++i)
        pcd[at + i] = char(value >> (8 * i));
    return pcd;
}
