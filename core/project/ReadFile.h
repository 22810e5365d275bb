#pragma once

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QString>

#include <optional>
#include <utility>

// What `read` makes of the opened file; none when there is no such file to read: an empty name, a
// folder (which some systems let open), or a file that does not open in `mode`.
template <typename Reader>
auto readOpenedFile(const QString& fileName, QIODevice::OpenMode mode, Reader read)
    -> std::optional<decltype(read(std::declval<QIODevice&>()))>
{
    QFile file(fileName);
    if (fileName.isEmpty() || QFileInfo(fileName).isDir() || !file.open(mode))
        return std::nullopt;
    return read(file);
}
