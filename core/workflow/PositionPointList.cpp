/*
 * Writes one marker map as two text files with the same codes in the same order but different
 * coordinates: a single helper formats and stores a list, and the public function calls it twice
 * and combines the two results.
 */
#include "PositionPointList.h"

#include "core/project/AtomicFile.h"
#include "core/structuredlight/Marker.h"

#include <QDir>
#include <QIODevice>

#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace {

bool writePointList(const QString& file, const std::map<int, Marker>& markers, bool imagePositions)
{
    std::ostringstream text;
    // The classic locale keeps the decimal point and adds no digit grouping, so code 1234 cannot
    // turn into "1,234" under another global locale.
    text.imbue(std::locale::classic());
    for (const auto& entry : markers) {
        const Marker& m = entry.second;
        const double a = imagePositions ? m.imageX : m.mx;
        const double b = imagePositions ? m.imageY : m.my;
        text << m.code << "  ";
        // The stream spells a negative NaN "-nan"; the readers expect "nan".
        std::isnan(a) ? text << "nan" : text << a;
        text << "   ";
        std::isnan(b) ? text << "nan" : text << b;
        text << '\n';
    }
    const std::string bytes = text.str();
    return AtomicFile::write(file, [&](QIODevice& out) {
        return out.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    });
}

} // namespace

bool writePositionPointLists(const QString& folder, int position, const std::map<int, Marker>& markers)
{
    const QDir dir(folder);
    const QString number = QString::number(position);
    const bool measured
        = writePointList(dir.filePath(QStringLiteral("pos_%1.txt").arg(number)), markers, false);
    // Written before the results are combined: calling it inside the && would skip this file
    // whenever the first one failed.
    const bool image = writePointList(dir.filePath(QStringLiteral("pos_%1.imi").arg(number)), markers, true);
    return measured && image;
}
