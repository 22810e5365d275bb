/*
 * Draws one projector's dot, stripe and marker patterns on its output and tests with the camera
 * whether the dots are recognised. The settings give dot count, radius and padding;
 * layoutDotGrid() turns them and the output's size into the grid held in graycode, which
 * projectDotPattern() and prjPointList() read, so the layout has to come before the drawing. A
 * pattern is drawn into the output first and then handed over with bufferSwapRequest().
 * testImage() runs the whole chain, from a black picture through the dots to findPoints().
 */
#include "Cprojector_base.h"

#include "core/camera/CalibratedCamera.h"
#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/project/QtSignalWaiter.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "core/structuredlight/findPoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

Cprojector_base::Cprojector_base(int projectorNumber, Tpath path, DbSqlite3* database, SorelProject* project,
    SorelProjectKestrel* kestrel, QObject* parent)
    : QObject(parent)
    , path(std::move(path))
    , projectorNumber(projectorNumber)
    , database(database)
    , project(project)
    , kestrel(kestrel)
{
    // Until the project hands over its "FILTER" and "CalibrationMode".
    detection.filter = 3;
    detection.mode = 0;
}

Cprojector_base::~Cprojector_base() = default;

// Looks the output up by projector number on each call. It gives the one warning when there is
// none, so callers just return on null. The operation name goes into that warning.
std::shared_ptr<RemoteProjector> Cprojector_base::output(const char* operation) const
{
    if (project)
        for (HvlChannel* channel : project->channels)
            if (channel && channel->getNumber() == projectorNumber) {
                std::shared_ptr<RemoteProjector> projector = channel->getRemoteProjector();
                if (projector)
                    return projector;
                // The first channel with this number decides; a later one with the same number is
                // not tried.
                break;
            }
    qCWarning(lcWorkflow).noquote()
        << QStringLiteral("Projector %1 has no output: %2 draws nothing").arg(projectorNumber).arg(operation);
    return nullptr;
}

bool Cprojector_base::init()
{
    // Reset first, so a failed repeat does not leave the flag of an earlier success standing.
    initialised = false;
    const std::shared_ptr<RemoteProjector> projector = output("init");
    if (!projector)
        return false;
    projector->connect();
    projector->clear(0, 0, 0);
    initialised = true;
    return true;
}

void Cprojector_base::readFromXML(qtXmlSettings& settings)
{
    const auto section = settings.enter(QString::fromLatin1(kSettingsSection));
    // A missing section leaves all settings as they are. Within a section, a missing key falls
    // back to the fixed default given here, except for the dot count and the detection radii,
    // which keep their present values.
    if (!section)
        return;
    dotRadius = settings.getValue(QStringLiteral("PROJ_POINTS_RAD"), 12);
    paddingTop = settings.getValue(QStringLiteral("padding:top"), 0);
    paddingBottom = settings.getValue(QStringLiteral("padding:bottom"), 0);
    paddingLeft = settings.getValue(QStringLiteral("padding:left"), 0);
    paddingRight = settings.getValue(QStringLiteral("padding:right"), 0);
    // The normal padding is the default, so it has to be read first: with padding:top at 20 and no
    // Tarvik key, the Tarvik top is 20 as well.
    tarvikPaddingTop = settings.getValue(QStringLiteral("padding:tarvik:top"), paddingTop);
    tarvikPaddingBottom = settings.getValue(QStringLiteral("padding:tarvik:bottom"), paddingBottom);
    tarvikPaddingLeft = settings.getValue(QStringLiteral("padding:tarvik:left"), paddingLeft);
    tarvikPaddingRight = settings.getValue(QStringLiteral("padding:tarvik:right"), paddingRight);
    const std::vector<int> count = settings.getBoundedValue(QStringLiteral("NUM_CIRCLE"),
        std::vector<int> { dotCount[0], dotCount[1] }, kMinimumDotCount, kMaximumDotCount, lcWorkflow,
        QStringLiteral("Projector %1").arg(projectorNumber));
    // The first number counts columns and the second rows; readDotMask() builds its matrix the
    // other way round, as rows by columns.
    dotCount = cv::Vec2i(count[0], count[1]);
    const std::vector<int> size
        = settings.getValue(QStringLiteral("ALG_OBJS_SIZE_POINT"), std::vector<int>());
    // Taken as a pair or not at all, so that a minimum never meets a maximum from another setting.
    if (size.size() == 2) {
        detection.minRadius = static_cast<uint32_t>(size[0]);
        detection.maxRadius = size[1];
    }
    detection.binThreshold = settings.getValue(QStringLiteral("ALG_OBJS_BINTHRESH"), 25);
    detection.edgeThreshold = settings.getValue(QStringLiteral("ALG_EDGE_BINTHRESH"), 25);
    detection.compactness = settings.getValue(QStringLiteral("ALG_COMPACTNESS"), 0.75);
    detection.dynamicBrightness = settings.getValue(QStringLiteral("ALG_DYNAMIC_BRIGHTNESS"), 50);
}

void Cprojector_base::writeToXML(qtXmlSettings& settings)
{
    const auto section = settings.enterGroup(QString::fromLatin1(kSettingsSection));
    settings.setValue(QStringLiteral("PROJ_POINTS_RAD"), dotRadius);
    settings.setValue(QStringLiteral("padding:top"), paddingTop);
    settings.setValue(QStringLiteral("padding:bottom"), paddingBottom);
    settings.setValue(QStringLiteral("padding:left"), paddingLeft);
    settings.setValue(QStringLiteral("padding:right"), paddingRight);
    // Written even when equal to the normal padding. From then on the Tarvik values stand alone:
    // with both stored as 20, a later change of padding:top to 30 in the settings leaves the
    // Tarvik top at 20.
    settings.setValue(QStringLiteral("padding:tarvik:top"), tarvikPaddingTop);
    settings.setValue(QStringLiteral("padding:tarvik:bottom"), tarvikPaddingBottom);
    settings.setValue(QStringLiteral("padding:tarvik:left"), tarvikPaddingLeft);
    settings.setValue(QStringLiteral("padding:tarvik:right"), tarvikPaddingRight);
    settings.setValue(QStringLiteral("NUM_CIRCLE"), std::vector<int> { dotCount[0], dotCount[1] });
    settings.setValue(QStringLiteral("ALG_OBJS_SIZE_POINT"),
        std::vector<int> { static_cast<int>(detection.minRadius), detection.maxRadius });
    settings.setValue(QStringLiteral("ALG_OBJS_BINTHRESH"), detection.binThreshold);
    settings.setValue(QStringLiteral("ALG_EDGE_BINTHRESH"), detection.edgeThreshold);
    settings.setValue(QStringLiteral("ALG_DYNAMIC_BRIGHTNESS"), detection.dynamicBrightness);
    settings.setValue(QStringLiteral("ALG_COMPACTNESS"), detection.compactness);
}

// Rebuilds the grid in graycode for the output's current size, with the normal or the Tarvik
// padding. On false the caller must not draw, since the grid may not match the present settings.
bool Cprojector_base::layoutDotGrid(RemoteProjector& projector, bool tarvik)
{
    // A negative count would reach the grid as a huge unsigned size.
    if (dotCount[0] <= 0 || dotCount[1] <= 0) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: no dot grid for a dot count of %2 x %3")
                   .arg(projectorNumber)
                   .arg(dotCount[0])
                   .arg(dotCount[1]);
        return false;
    }
    const cv::Vec2i leftTop
        = tarvik ? cv::Vec2i(tarvikPaddingLeft, tarvikPaddingTop) : cv::Vec2i(paddingLeft, paddingTop);
    const cv::Vec2i rightBottom = tarvik ? cv::Vec2i(tarvikPaddingRight, tarvikPaddingBottom)
                                         : cv::Vec2i(paddingRight, paddingBottom);
    // A text and a standard exception are both turned into a warning and false, so callers have
    // one result to test.
    try {
        graycode.buildProjektion(projector.getSize(), leftTop, rightBottom, dotRadius, dotCount);
    } catch (const char* text) {
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Projector %1: no dot grid: %2")
                                               .arg(projectorNumber)
                                               .arg(QString::fromLatin1(text));
        return false;
    } catch (const std::exception& e) {
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Projector %1: no dot grid: %2")
                                               .arg(projectorNumber)
                                               .arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

// Shows the dots whose column code (xAxis) or row code has the given bit set, or the whole grid
// with all, in which case bit and xAxis have no effect. A code of 6, binary 110, lights up for
// bits 1 and 2 but not for bit 0. Does nothing until a grid has been laid out.
void Cprojector_base::projectDotPattern(
    RemoteProjector& projector, int bit, bool xAxis, bool all, int radius, const cv::Mat& dotMask, int style)
{
    if (!graycode.gridReady || !graycode.grid)
        return;
    const Matrix<DotCell>& grid = *graycode.grid;
    // A mask of another type is treated as no mask, because at<uchar>() would misread its
    // elements.
    const bool maskUsable = !dotMask.empty() && dotMask.type() == CV_8UC1;
    std::vector<amath::Avec2<int>> dots;
    try {
        for (unsigned int row = 0; row < grid.rowCount(); ++row)
            for (int column = 0; column < grid.columnCount(); ++column) {
                // A value other than 0 hides the dot. Cells beyond the mask's edge have no entry
                // and stay visible.
                if (maskUsable && int(row) < dotMask.rows && column < dotMask.cols
                    && dotMask.at<uchar>(int(row), column) != 0)
                    continue;
                const DotCell cell = grid(row, unsigned(column));
                const int64_t code = xAxis ? cell.columnCode : cell.rowCode;
                if (all || ((code >> bit) & 1) != 0)
                    dots.emplace_back(cell.x, cell.y);
            }
    } catch (const cv::Exception& e) {
        qCWarning(lcWorkflow).noquote() << QString::fromLocal8Bit(e.what());
    }
    projector.clear(0, 0, 0);
    projector.pointList(radius, dots);
    // A black disc over each dot leaves a ring, so it must be drawn after the dots. The division
    // is an integer one: radius 12 gives an inner radius of 8.
    if (style == 1)
        projector.pointListRGB((2 * radius) / 3, dots, 0, 0, 0);
    projector.bufferSwapRequest();
}

void Cprojector_base::prjPointList(cv::Mat& mask, bool tarvik, bool showMasked)
{
    const std::shared_ptr<RemoteProjector> projector = output("prjPointList");
    if (!projector || !layoutDotGrid(*projector, tarvik))
        return;
    const Matrix<DotCell>& grid = *graycode.grid;
    std::vector<amath::Avec2<int>> shown;
    std::vector<amath::Avec2<int>> masked;
    // Here the mask decides what is drawn at all: cells it does not cover appear in neither list,
    // and without a usable mask both lists stay empty.
    if (!mask.empty() && mask.type() == CV_8UC1) {
        const int rows = std::min(mask.rows, int(grid.rowCount()));
        const int columns = std::min(mask.cols, grid.columnCount());
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const DotCell cell = grid(unsigned(row), unsigned(column));
                (mask.at<uchar>(row, column) != 0 ? masked : shown).emplace_back(cell.x, cell.y);
            }
    }
    projector->clear(0, 0, 0);
    // Hidden dots appear in dark grey, to tell them from the shown ones.
    if (showMasked)
        projector->pointListRGB(dotRadius, masked, 32, 32, 32);
    projector->pointList(dotRadius, shown);
    projector->bufferSwapRequest();
}

// Combines the general mask with that of one position into a matrix with one entry per dot, where
// 0 means shown. A negative position asks for the general mask alone. The result is empty when the
// dot count is out of range.
cv::Mat Cprojector_base::readDotMask(int position, bool tarvik) const
{
    const auto read = [](const QString& file) {
        return QFileInfo(file).isFile() ? ImagingTools::imRead(file, cv::IMREAD_GRAYSCALE) : cv::Mat();
    };
    const cv::Mat general = read(dotMaskFile(path, tarvik, projectorNumber, -1));
    // The global mask alone has no position of its own.
    const cv::Mat atPosition
        = position < 0 ? cv::Mat() : read(dotMaskFile(path, tarvik, projectorNumber, position));

    // A count from elsewhere than the editor must not make the mask allocate without bound.
    if (dotCount[0] <= 0 || dotCount[1] <= 0 || dotCount[0] > kMaximumDotCount
        || dotCount[1] > kMaximumDotCount)
        return cv::Mat();
    // Starts with no dot hidden, which is also the outcome when no file exists or a size does not
    // match the dot count.
    cv::Mat result = cv::Mat::zeros(dotCount[1], dotCount[0], CV_8UC1);
    const auto fits
        = [&result](const cv::Mat& mask) { return !mask.empty() && mask.size() == result.size(); };
    // A single file is used if it fits. With two files both must fit, and the OR then hides a dot
    // that either of them hides.
    if (general.empty() && fits(atPosition))
        result = atPosition;
    else if (atPosition.empty() && fits(general))
        result = general;
    else if (fits(general) && fits(atPosition))
        cv::bitwise_or(general, atPosition, result);
    return result;
}

int Cprojector_base::getNumbersOfMaskPoints(int position, bool tarvik) const
{
    const cv::Mat mask = readDotMask(position, tarvik);
    if (mask.empty())
        return 0;
    // Counts the entries below 128, which are the dots left visible: a 10 x 8 grid with 5 entries
    // at 255 gives 75.
    return cv::countNonZero(mask < 128);
}

// Draws this projector's markers from the marker file, as codes or as points with optional labels.
// Without a readable file it returns false before any buffer swap is requested; a file without a
// line for this projector still gives true and a cleared page.
bool Cprojector_base::projectionCodePage(bool drawCodes, bool withLabels)
{
    const std::shared_ptr<RemoteProjector> projector = output("projectionCodePage");
    if (!projector)
        return false;
    projector->clear(0, 0, 0);

    QFile file(QDir(path.code).filePath(QString::fromStdString(markerFileName)));
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcWorkflow) << "Failed to open file for reading.";
        return false;
    }
    struct Placed
    {
        unsigned int code;
        int x, y, size;
    };
    std::vector<Placed> markers;
    static const QRegularExpression separator(QStringLiteral("\\s+"));
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty())
            continue;
        // A line holds projector, code, x, y and size: "3 17 100 200 40" puts code 17 with size 40
        // at 100, 200 for projector 3. Empty parts are kept, so a leading or trailing blank makes
        // a sixth part and the line is dropped.
        const QStringList parts = line.split(separator, Qt::KeepEmptyParts);
        if (parts.size() != 5)
            continue;
        bool isNumber = false;
        // toInt() yields 0 for text that is no number, so without the flag such a line would pass
        // for projector 0. The call stands on the left because it sets the flag.
        if (parts[0].toInt(&isNumber) != projectorNumber || !isNumber)
            continue;
        markers.push_back({ parts[1].toUInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt() });
    }
    for (const Placed& marker : markers) {
        if (drawCodes)
            projector->drawCode(int(marker.code), marker.x, marker.y, marker.size);
        else
            projector->drawCodePoint(int(marker.code), marker.x, marker.y, marker.size, withLabels);
    }
    projector->bufferSwapRequest();
    return true;
}

void Cprojector_base::projStructuredLightTest(int stripeWidth)
{
    // The width is a divisor below, so 0 must not get through.
    if (stripeWidth <= 0) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: no stripe test pattern for a stripe width of %2")
                   .arg(projectorNumber)
                   .arg(stripeWidth);
        return;
    }
    const std::shared_ptr<RemoteProjector> projector = output("projStructuredLightTest");
    if (!projector)
        return;
    const int width = projector->getWidth();
    const int height = projector->getHeight();
    const int s = stripeWidth;
    projector->clear(0, 0, 0);
    // The comparisons are unsigned: a half smaller than the stripe puts every bar on the second side.
    for (int i = 0; i <= (height / s) / 2; ++i) {
        // Bars and gaps are equally wide. For a height of 800 and a width of 100 the bars start at
        // 0, 200, 400 and so on; those below 400 - 100 = 300 go to the left half, the rest to the
        // right half.
        const int y = 2 * s * i;
        if (static_cast<unsigned>(y) < static_cast<unsigned>(height / 2 - s))
            projector->drawRectangle(0, y, width / 2, s);
        else
            projector->drawRectangle(width / 2, y, width / 2, s);
    }
    // The same with upright bars: the first ones go into the lower half, the rest into the upper
    // half.
    for (int i = 0; i <= (width / s) / 2; ++i) {
        const int x = 2 * s * i;
        if (static_cast<unsigned>(x) < static_cast<unsigned>(width / 2 - s))
            projector->drawRectangle(x, height / 2, s, height / 2);
        else
            projector->drawRectangle(x, 0, s, height / 2);
    }
    projector->bufferSwapRequest();
}

int Cprojector_base::syncTimeout() const
{
    if (simulation)
        return 0;
    // A larger value would turn negative as an int, and waitForDisplaySync() would then not wait
    // at all. In simulation the 0 has just that effect on purpose.
    return communicationTimeout > unsigned(INT_MAX) ? INT_MAX : int(communicationTimeout);
}

// Waits for the wakeOnOsc() signal of this object. False means a timeout or no waiting;
// testImage() ignores it and takes its picture anyway.
bool Cprojector_base::waitForDisplaySync(int timeoutMs)
{
    if (timeoutMs <= 0)
        return false;
    const bool synced = QtSignalWaiter::wait(this, SIGNAL(wakeOnOsc()), timeoutMs);
    if (!synced)
        qCDebug(lcWorkflow).noquote() << QStringLiteral("Projector %1: no display sync within %2 ms")
                                             .arg(projectorNumber)
                                             .arg(timeoutMs);
    return synced;
}

// Takes a new picture and returns it in grey, or an empty matrix after a warning. The camera must
// be set; testImage() checks that beforehand.
cv::Mat Cprojector_base::snapGrey(const char* operation)
{
    // In simulation snap() answers null at once and the camera keeps its previous picture, which
    // must not pass for a new one.
    const QImage picture = camera->snap();
    cv::Mat grey;
    // The clone owns its pixels. testImage() holds the black picture while it takes the next one,
    // and a matrix sharing the camera's buffer could change under it.
    if (!picture.isNull())
        grey = ImagingTools::toGray(camera->getImageSnapAsCvMat()).clone();
    if (grey.empty())
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: the camera gave no picture; %2 detects nothing")
                   .arg(projectorNumber)
                   .arg(operation);
    return grey;
}

bool Cprojector_base::testImage(QString folder, std::vector<cv::Vec2d>& points, std::vector<cv::Mat>& images,
    bool tarvik, unsigned int calibrationMode)
{
    // Emptied before the first check, so a failed test leaves no results of an earlier one.
    points.clear();
    images.clear();
    const std::shared_ptr<RemoteProjector> projector = output("testImage");
    if (!projector)
        return false;
    if (!camera) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: no camera selected; testImage detects nothing")
                   .arg(projectorNumber);
        return false;
    }
    const int timeout = syncTimeout();

    // The black picture comes before the dots and serves findPoints() as the reference without
    // them.
    projector->clear(0, 0, 0);
    projector->bufferSwapRequest();
    waitForDisplaySync(timeout);
    const cv::Mat black = snapGrey("testImage");
    if (black.empty())
        return false;

    // Position -1 selects the general mask, since the test belongs to no camera position.
    const cv::Mat mask = readDotMask(-1, tarvik);
    if (!layoutDotGrid(*projector, tarvik))
        return false;

    projector->activateProjector();
    // With all set, the bit and axis given here do not matter. Calibration mode 2 draws rings
    // instead of full dots.
    projectDotPattern(*projector, 0, true, true, dotRadius, mask, calibrationMode == 2 ? 1 : 0);
    waitForDisplaySync(timeout);
    const cv::Mat dots = snapGrey("testImage");
    // The output goes dark again before the picture is checked, so the dots do not stay on after a
    // failed snap.
    projector->clear(0, 0, 0);
    projector->bufferSwapRequest();
    if (dots.empty())
        return false;

    detectionImages pictures;
    pictures.black = black;
    pictures.points = dots;
    // The test takes no separate ring picture; the dot picture stands in, as a copy with its own
    // pixels.
    pictures.rings = dots.clone();
    pictures.captured = false;
    const int expected = dotCount[0] * dotCount[1];
    try {
        // The results are moved out after findPoints() has returned, so an exception leaves both
        // output lists empty.
        detectionResult result = findPoints(folder, pictures, detection, expected, debugImages);
        points = std::move(result.points);
        images = std::move(result.images);
    } catch (const std::exception& e) {
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Projector %1: recognition test failed: %2")
                                               .arg(projectorNumber)
                                               .arg(QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const char* text) {
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Projector %1: recognition test failed: %2")
                                               .arg(projectorNumber)
                                               .arg(QString::fromLatin1(text));
        return false;
    }
    return true;
}
