/*
 * Keeps the markers of one projector and carries them to three places: the editing scene, the
 * projector's output and the two marker files. Markers come in through addData or the public list,
 * and draw creates their scene items. Dragging moves only those items, so a stored centre stays as
 * it was until updatePosition adds the drag to it. Sending and writing can use either the stored
 * or the dragged centre, and the dragged one is meaningful only for the projector the scene
 * currently shows. The file writers run over a list of projectors and apply the drags to the
 * current one alone.
 */
#include "ui/screen/MarkerProjector.h"

#include "core/geometry/MathConstants.h"
#include "core/output/RemoteProjector.h"
#include "core/project/AtomicFile.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QIODevice>
#include <QPen>
#include <QTextStream>

#include <cctype>
#include <climits>
#include <cmath>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);

QGraphicsSimpleTextItem* addCornerText(QGraphicsScene& scene, const QString& text, qreal x, qreal y)
{
    QGraphicsSimpleTextItem* item = scene.addSimpleText(text);
    item->setBrush(kWhite);
    item->setPos(x, y);
    item->setScale(2);
    return item;
}

} // namespace

// Reads "-12abc" as -12 and "abc" as 0, so a malformed token never stops the loading of a line.
int layoutTokenToInt(const std::string& token)
{
    size_t i = 0;
    while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i])))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    long long value = 0;
    // Digits past the int range are consumed but no longer added, which keeps value far below the
    // long long limit. "99999999999" stops growing at 9999999999 and is clamped to 2147483647
    // below.
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        if (value <= INT_MAX)
            value = value * 10 + (token[i] - '0');
    if (negative)
        value = -value;
    return int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
}

// The parameter output is read for width and height before it is moved into the member. That holds
// because members are initialised in the order of their declaration, where output comes after both
// sizes; declaring it earlier would read an emptied pointer.
Projector::Projector(int number, std::shared_ptr<RemoteProjector> output, QSize sizeWithoutOutput)
    : number(number)
    , width(output ? output->getWidth() : sizeWithoutOutput.width())
    , height(output ? output->getHeight() : sizeWithoutOutput.height())
    , output(std::move(output))
{
}

Projector::~Projector() = default;

void Projector::addData(const std::vector<std::string>& tokens)
{
    // A missing token reads as 0. The line "1 not-used 0 0 17 512 384 20 1" gives code 17 at (512,
    // 384) with radius 20; its projector number and its last token are not looked at here.
    const auto token = [&tokens](size_t i) { return i < tokens.size() ? layoutTokenToInt(tokens[i]) : 0; };
    markers.append(MarkerEntry(token(4), token(5), token(6), token(7)));
}

bool Projector::changeResolution(int newWidth, int newHeight)
{
    if (newWidth < 1 || newHeight < 1)
        return false;
    // Without a size to scale from the markers stay where they are.
    if (!markers.isEmpty() && width >= 1 && height >= 1) {
        // From 1024 x 768 to 1920 x 1080 the factors are 1.875 and 1.40625, so (512, 384) moves to
        // (960, 540). The fraction is cut off each time, so repeated changes can add up to a small
        // drift.
        const float sx = float(newWidth) / float(width);
        const float sy = float(newHeight) / float(height);
        for (MarkerEntry& entry : markers) {
            entry.x = int(sx * float(entry.x));
            entry.y = int(sy * float(entry.y));
        }
    }
    width = newWidth;
    height = newHeight;
    return true;
}

int Projector::firstCodeOutsideTable() const
{
    if (!codeMarkers)
        return -1;
    for (const MarkerEntry& entry : markers)
        if (!entry.codes.contains(entry.code))
            return entry.code;
    return -1;
}

void Projector::draw(QGraphicsScene& scene)
{
    const QPen whitePen(kWhite);
    const QBrush whiteBrush(kWhite);
    for (MarkerEntry& entry : markers) {
        const float d = 2.0f * float(entry.radius);
        const float left = float(entry.x) - float(entry.radius);
        const float top = float(entry.y) - float(entry.radius);
        // The centre goes into the rectangle and the item's own position stays (0, 0).
        // MarkerEntry::position relies on this: it takes the scene position of the disc as the
        // distance dragged.
        QGraphicsEllipseItem* disc = scene.addEllipse(QRectF(left, top, d, d), whitePen, whiteBrush);
        disc->setFlag(QGraphicsItem::ItemIsMovable);
        disc->setBoundingRegionGranularity(1);
        entry.disc = disc;
        entry.label = nullptr;

        // The group makes disc, ring, centre and label move as one. addToGroup makes the group the
        // parent in place of the disc but keeps the scene position, so the disc's scenePos follows
        // a drag of the group.
        auto* group = new QGraphicsItemGroup;
        scene.addItem(group);
        group->addToGroup(disc);

        // A code index without a table line shows its disc only.
        const bool known = !codeMarkers || entry.codes.contains(entry.code);
        if (codeMarkers && known) {
            const std::vector<bool> ring = entry.codes.bits(entry.code);
            const float w = 0.19f * d;
            for (size_t i = 0; i < ring.size() && i < 14; ++i) {
                if (!ring[i])
                    continue;
                // Bit 0 sits straight above the centre and the following bits run clockwise, since
                // y points down. For radius 20, d is 40: the dots are 7.6 wide and lie 36 from the
                // centre.
                const float theta = float(i) * float(math::kTwoPi / 14.0) + float(math::kHalfPi);
                const float cx = float(entry.x) - 0.9f * d * std::cos(theta);
                const float cy = float(entry.y) - 0.9f * d * std::sin(theta);
                auto* dot = new QGraphicsEllipseItem(QRectF(cx - w / 2, cy - w / 2, w, w), disc);
                dot->setPen(whitePen);
                dot->setBrush(whiteBrush);
                group->addToGroup(dot);
            }
        }
        if (markCenter) {
            auto* centre = new QGraphicsEllipseItem(QRectF(entry.x - 1, entry.y - 1, 2, 2), disc);
            centre->setZValue(2);
            centre->setPen(QPen(kRed));
            centre->setBrush(QBrush(kRed));
            group->addToGroup(centre);
        }
        if (known) {
            const int shown = codeMarkers ? entry.codes.getCode(entry.code) : entry.code;
            auto* label = new QGraphicsSimpleTextItem(QString::number(shown), disc);
            label->setBrush(whiteBrush);
            // This puts the label's top at y + 2 * radius + 10, just below the ring: for radius 20
            // the ring ends 39.8 below the centre and the label starts at 50.
            label->setPos(double(left) + 20, double(top) + 3.0 * entry.radius + 10);
            label->setScale(2);
            group->addToGroup(label);
            entry.label = label;
        }
        group->setFlag(QGraphicsItem::ItemIsMovable);
    }
    addCornerText(scene, QStringLiteral("projector %1").arg(number), 0, -30);
    addCornerText(scene, QStringLiteral("(%1,%2)").arg(0).arg(0), -80, -20);
    addCornerText(scene, QStringLiteral("(%1,%2)").arg(width).arg(height), width + 20, height - 20);
}

void Projector::updatePosition()
{
    for (MarkerEntry& entry : markers) {
        const QPoint p = entry.position(true);
        entry.x = p.x();
        entry.y = p.y();
    }
    // The disc items still carry their drag after it was stored, so sending from the scene would
    // count it twice: x = 100 dragged by 15 is stored as 115 and would go out as 130. For the same
    // reason the scene needs a new draw before its positions are read again.
    send(false, 0);
}

void Projector::send(bool fromScene, int background)
{
    if (!output)
        return;
    output->clear(background, background, background);
    if (info) {
        output->drawString(width / 2, height / 2, "proj " + std::to_string(number));
        // The first corner is repeated at the end so that the side from i to i + 1 closes the
        // outline.
        const int corners[5][2] = { { 0, 0 }, { width, 0 }, { width, height }, { 0, height }, { 0, 0 } };
        for (int i = 0; i < 4; ++i) {
            if (background != 0)
                output->drawLineRGB(
                    corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1], 255, 0, 0);
            else
                output->drawLine(corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1]);
        }
    }
    for (const MarkerEntry& entry : markers) {
        const QPoint p = entry.position(fromScene);
        if (codeMarkers) {
            // The output gets the code index itself, whereas the label in the scene shows the code
            // looked up for it.
            output->drawCode(entry.code, p.x(), p.y(), entry.radius);
        } else {
            output->drawCircleRGB(p.x(), p.y(), entry.radius, 255, 255, 255);
            output->drawString(p.x(), p.y() + 2 * entry.radius + 40, std::to_string(entry.code));
        }
        if (background != 0 && info)
            output->drawCircleRGB(p.x(), p.y(), entry.radius, 255, 0, 0);
        if (markCenter) {
            // Half the length of the black cross; radius 20 gives 5, and a radius below 4 gives 0.
            const int h = entry.radius / 4;
            output->drawLineRGB(p.x() - h, p.y(), p.x() + h, p.y(), 0, 0, 0);
            output->drawLineRGB(p.x(), p.y() - h, p.x(), p.y() + h, 0, 0, 0);
        }
    }
    output->bufferSwapRequest();
}

void Projector::exportData(QTextStream& out, bool current) const
{
    for (const MarkerEntry& entry : markers) {
        const QPoint p = entry.position(current);
        out << QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(number)
                   .arg(entry.code)
                   .arg(p.x())
                   .arg(p.y())
                   .arg(entry.radius);
    }
}

void Projector::save(QTextStream& out, bool current) const
{
    // The token order has to match addData, which takes code, x, y and radius from indexes 4 to 7.
    // labelText must stay a single word, or the tokens after it would shift.
    out << QStringLiteral("resolution %1 %2\n").arg(width).arg(height);
    for (const MarkerEntry& entry : markers) {
        const QPoint p = entry.position(current);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9\n")
                   .arg(number)
                   .arg(labelText)
                   .arg(reserved1)
                   .arg(reserved2)
                   .arg(entry.code)
                   .arg(p.x())
                   .arg(p.y())
                   .arg(entry.radius)
                   .arg(codeMarkers ? 1 : 0);
    }
}

namespace {

bool writeAll(const QString& path, const QList<Projector*>& projectors, int current,
    void (Projector::*writeOne)(QTextStream&, bool) const)
{
    return AtomicFile::write(path, [&](QIODevice& device) {
        QTextStream out(&device);
        // With current at -1 no index matches, and every projector is written from its stored
        // positions.
        for (int i = 0; i < projectors.size(); ++i)
            (projectors[i]->*writeOne)(out, i == current);
        // The stream buffers its text, so a failed write may show in the status only after the
        // flush.
        out.flush();
        return out.status() == QTextStream::Ok;
    });
}

} // namespace

bool writeMarkerCodeFile(const QString& path, const QList<Projector*>& projectors, int current)
{
    return writeAll(path, projectors, current, &Projector::exportData);
}

bool writeMarkerLayoutFile(const QString& path, const QList<Projector*>& projectors, int current)
{
    return writeAll(path, projectors, current, &Projector::save);
}
