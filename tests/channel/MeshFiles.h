#pragma once

#include "core/geometry/Avec3.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <set>
#include <tuple>
#include <vector>

// Model files the reference-mesh tests write, and their points in an order-free form.

using MeshPoint = std::tuple<double, double, double>;

// One square of two triangles in the file's z = 0 plane, facing +z in the file's axes.
inline const char* const kSquare
    = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n";

// The path of the written file below `folder`; empty when it could not be written.
inline QString writeFile(const QString& folder, const QString& name, const QByteArray& text)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(text);
    return path;
}

inline std::set<MeshPoint> points(const std::vector<amath::Avec3<double>>& list)
{
    std::set<MeshPoint> result;
    for (const amath::Avec3<double>& p : list)
        result.insert({ p.x, p.y, p.z });
    return result;
}

// A flat grid of n x n quads as OBJ text, big enough for n = 500 that its read outlasts a busy
// dialog's delay.
inline QByteArray gridObj(int n)
{
    QByteArray text;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            text += "v " + QByteArray::number(i) + " " + QByteArray::number(j) + " 0\n";
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i + 1;
            text += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 1) + " "
                + QByteArray::number(a + n + 2) + " " + QByteArray::number(a + n + 1) + "\n";
        }
    }
    return text;
}
