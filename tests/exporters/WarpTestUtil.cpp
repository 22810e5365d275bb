/*
 * Small helpers for exporter tests: whole-file reading and writing, byte sequences from integer
 * lists, and a loopback port without a listener.
 */
#include "tests/exporters/WarpTestUtil.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file; test for existence
    // separately where that matters.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size()) << qPrintable(path);
}

QStringList fileLines(const QString& path)
{
    QString text = QString::fromLatin1(fileBytes(path));
    // Without this a final newline would add an empty last line: "a\nb\n" gives two lines, not
    // three.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

// External linkage comes from the extern declarations in the header. These are built at run time,
// so static initialisers in other files must not use them.
const QByteArray kAck = bytes({ 0xFE, 0x00, 0x00, 0x06, 0x06, 0xFF });
const QByteArray kNack = bytes({ 0xFE, 0x00, 0x00, 0x15, 0x15, 0xFF });

int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    // The port stays 0, which makes bind choose a free one; getsockname then tells which.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}
