/*
 * Groups the projectors into profiles, one per IG, and writes each as an XML file once its last
 * projector has been added. For every projector with a usable warp, run() samples a small control
 * grid, places it in its share of the desktop and appends a map. Soft edges are either measured
 * from rendered shading profiles by measureEdges() or delivered as images by writeBlendMap().
 * Advanced black levels are computed for all projectors before the loop, because they share one
 * scale. Rendering temporarily changes gamma and black level in the project itself, under a
 * ShadingRestore.
 */
#include "exporters/mediaservers/SimVisualsExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ShadingOverride.h"
#include "exporters/general/ExportFile.h"
#include "exporters/mediaservers/widgets/Sol7Editor.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>

using amath::Avec2;

namespace {

const char* const kOpenFailure = "Could not open the SimVisuals profile for writing.";

// A 32-bit float as a standard stream prints it: 6 significant digits, no trailing zeros.
QByteArray general(float value)
{
    return qtXmlSettings::formatDouble(double(value)).toLatin1();
}

// The weights add up to 32 and the division rounds down, so only pure white passes: a red of 254
// gives 8149 / 32 = 254.
bool full(QRgb pixel)
{
    return (11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) / 32 == 255;
}

// j x 0.001 for the first sample j, counted from the side, that is fully lit; 0 for none.
float edge(const QImage& profile, bool vertical, bool fromEnd)
{
    const int n = SimVisualsExporter::kProfileSamples;
    // An empty or too small image counts as having no soft edge, and pixel() is never asked for a
    // sample outside it.
    if (profile.width() < (vertical ? 1 : n) || profile.height() < (vertical ? n : 1))
        return 0.0f;
    // With fromEnd the samples are read from 999 down to 0, but j still counts from the side. If
    // samples 0 to 119 are dimmed and 120 is the first white one, the width is 0.12. A profile
    // white from its first sample gives 0, just like one that never gets white.
    for (int j = 0; j < n; ++j) {
        const int k = fromEnd ? n - 1 - j : j;
        if (full(vertical ? profile.pixel(0, k) : profile.pixel(k, 0)))
            return float(j * 0.001);
    }
    return 0.0f;
}

} // namespace

SimVisualsExporter::SimVisualsExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Sol7Exporter(numericId_, parent, project_, mode_)
{
}

SimVisualsExporter::~SimVisualsExporter() = default;

QWidget* SimVisualsExporter::getControlWidget()
{
    auto* editor = new Sol7Editor(this, nullptr);
    editor->showAllOptions();
    return editor;
}

// Renders the shading as two strips, 1000 x 1 across and 1 x 1000 down, and reads each from both
// ends. That gives all four widths without rendering a full image.
SimVisualsExporter::Edges SimVisualsExporter::measureEdges(SorelProject& project_, int num) const
{
    const BlendGenerators& generators = BlendGenerators::current();
    const auto& generate = mode == Mode2D ? generators.cut2d : generators.camera3d;
    const int n = kProfileSamples;
    const int features = ShadingGeneratorCV::SHADING_PARTNERS;
    const QImage across
        = ShadingGeneratorCV::convertToQImage(generate(project_, num, n, 1, features), 0, false);
    const QImage down
        = ShadingGeneratorCV::convertToQImage(generate(project_, num, 1, n, features), 0, false);
    // The order must follow the fields of Edges: left, right, top, bottom.
    return { edge(across, false, false), edge(across, false, true), edge(down, true, false),
        edge(down, true, true) };
}

// Works in two passes, since the common scale is known only after every projector's mask has been
// computed.
std::map<int, cv::Mat> SimVisualsExporter::advancedLevels(SorelProject& p) const
{
    const BlendGenerators& generators = BlendGenerators::current();
    std::map<int, cv::Mat> levels;
    double peak = 0.0;
    {
        // The inner block bounds the life of restore, which is taken before the project's gamma
        // and black level are set to 1.
        const ShadingRestore restore(p);
        p.setGamma(1.0);
        p.setBlackLevel(1.0);
        // The loop runs over a copy of the list, so it stays valid whatever the generator does
        // with the project.
        for (const ProjectorData& record : std::vector<ProjectorData>(p.projectors)) {
            cv::Mat level = ShadingGeneratorCV::color2Gray_32f(
                generators.blackLevel(p, record.num, true, record.res_x, record.res_y, true));
            // A mask that is empty or not single-channel float has no say in the peak, but is
            // stored all the same; writeBlendMap() then treats its pixels as 0.
            if (level.type() == CV_32FC1 && !level.empty()) {
                double low = 0.0, high = 0.0;
                cv::minMaxLoc(level, &low, &high);
                peak = std::max(peak, high);
            }
            levels[record.num] = level;
        }
    }
    // One factor for all masks keeps the projectors' levels in proportion: peaks of 0.2 and 0.1
    // become 1 and 0.5. If no mask lifts anything, the peak is 0 and the division is skipped.
    if (peak > 0.0)
        for (auto& entry : levels)
            if (entry.second.type() == CV_32FC1)
                entry.second = entry.second * (1.0 / peak);
    return levels;
}

bool SimVisualsExporter::writeBlendMap(SorelProject& p, const ProjectorData& record,
    const QString& profilePath, const std::map<int, cv::Mat>* levels, bool& written) const
{
    // The folder is named by the part before the first dot: "default_1-4.simv" gives
    // "default_1-4".
    const QString sub = QFileInfo(profilePath).fileName().section(QLatin1Char('.'), 0, 0);
    QDir folder(targetDirectoryName.isEmpty() ? QStringLiteral(".") : targetDirectoryName);
    // An existing folder is reused. After a successful cd(), folder points to the subfolder the
    // images are saved in.
    if ((!folder.exists(sub) && !folder.mkdir(sub)) || !folder.cd(sub)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Could not create the blend-map folder %1; the SimVisuals export stops.")
                   .arg(QDir(folder.path()).filePath(sub));
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("SimVisuals Exporter"),
            tr("Could not create/enter shading subfolder."), UserPrompt::Ok);
        return false;
    }

    const BlendGenerators& generators = BlendGenerators::current();
    const int width = record.res_x, height = record.res_y;
    const ShadingRestore restore(p);
    // The runtime applies the profile's gamma itself: the map is computed at a fixed 2.0.
    p.setGamma(2.0);
    // The mask has to be rendered before the black-level branch below, which sets gamma to 1 for
    // its own rendering.
    const cv::Mat mask = mode == Mode2D
        ? generators.projector2d(p, record.num, width, height, BlendGenerators::flags(true, true, true))
        : generators.projector3d(
            p, record.num, width, height, BlendGenerators::flags(true, true, true), false);
    const QImage blend = ShadingGeneratorCV::convertToQImage(mask, 0, false);
    const QString pattern = QStringLiteral("blendmap_%1");
    bool saved = false;
    if (blc) {
        p.setGamma(1.0);
        p.setBlackLevel(1.0);
        const auto known = levels ? levels->find(record.num) : std::map<int, cv::Mat>::const_iterator();
        // levels is tested first, so the default-made iterator is never compared when there is no
        // map. Without a stored mask, the level is computed here and not scaled to the project's
        // peak.
        const cv::Mat level = levels && known != levels->end()
            ? known->second
            : ShadingGeneratorCV::color2Gray_32f(
                generators.blackLevel(p, record.num, true, width, height, true));
        // One image carries both results: the blend as grey in the colour channels and the black
        // level in alpha. The format is not premultiplied, so a low alpha leaves the colours
        // unchanged.
        QImage image(blend.size(), QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Pixels outside the mask get level 0. A level of 0.5 gives 127.5, stored as 127;
                // the clamp below keeps larger values from running over the 8 bits.
                const float v = y < level.rows && x < level.cols && level.type() == CV_32FC1
                    ? level.at<float>(y, x) * 255.0f
                    : 0.0f;
                const int red = qRed(blend.pixel(x, y));
                line[x] = qRgba(red, red, red, std::clamp(int(v), 0, 255));
            }
        }
        saved = ShadingGeneratorCV::saveBlendImage(image, record.num, folder.path(), pattern, 1);
    } else {
        saved = ShadingGeneratorCV::saveBlendImage(blend, record.num, folder.path(), pattern, 2);
    }
    // An earlier failure is kept. The method still returns true, since an image that was not saved
    // does not stop the export.
    written = written && saved;
    return true;
}

bool SimVisualsExporter::run(SorelProject* project_)
{
    if (!project_)
        return false;
    SorelProject& p = *project_;
    const int n = int(p.projectors.size());
    if (n < 1)
        return true;
    // Only IG mode 2 takes its grid from the settings. Both numbers are used as divisors below, so
    // a zero must not get through.
    if (igMode == 2 && (columns < 1 || columns > kMaxCells || rows < 1 || rows > kMaxCells)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("SimVisuals: %1 x %2 displays per IG lie outside 1 to %3; nothing is written.")
                   .arg(columns)
                   .arg(rows)
                   .arg(kMaxCells);
        return false;
    }
    // IG mode 1 gives every projector its own profile; modes other than 1 and 2 put all of them
    // side by side in a single one.
    const int cols = igMode == 2 ? columns : igMode == 1 ? 1 : n;
    const int cellRows = igMode == 2 ? rows : 1;

    const std::map<int, cv::Mat> levels
        = blendingType == 2 && blc && p.advancedBLC ? advancedLevels(p) : std::map<int, cv::Mat>();
    bool ok = true;
    QByteArray profile;
    QString profilePath;
    int display = 1;
    for (int i = 0; i < n; ++i) {
        // With 2 columns and 2 rows, i = 5 is in column 1, row 0 of the second profile, which
        // began at i = 4.
        const int col = i % cols;
        const int row = (i / cols) % cellRows;
        // Displays are numbered within the profile, row by row: column 1, row 1 of two columns is
        // display 4. Without separate displays the number stays 1.
        if (separateDisplays)
            display = row * cols + col + 1;
        if (col == 0 && row == 0) {
            // The second number comes from the size of the grid, not from the projectors present:
            // a 2 x 2 profile starting at i = 4 is named 5-8 even if only six exist.
            profilePath
                = QDir(targetDirectoryName)
                      .filePath(QStringLiteral("default_%1-%2.simv").arg(i + 1).arg(i + cols * cellRows));
            if (targetDirectoryName.isEmpty())
                profilePath = QFileInfo(profilePath).fileName();
            profile = head();
        }

        const ProjectorData record = p.getProjectorDataAt(i);
        const int w = std::min(record.dim_x, kMaxGrid), h = std::min(record.dim_y, kMaxGrid);
        // In 2D, warp points into this object, so it must live as long as warp is used.
        const MappingData mapping = mode == Mode2D ? p.getMappingData(record.num) : MappingData();
        const math::Interpolation* warp
            = mode == Mode2D ? mapping.imageToProj.get() : p.getTransformationCamToProj(record.num);
        std::vector<Avec2<double>> points, uv;
        if (warp && w >= 2 && h >= 2) {
            // The two generators take their output lists in opposite order; in both cases points
            // ends up with the control points written below.
            if (mode == Mode2D)
                WarpingGenerator::generateVertexWarpingCutted(w, h,
                    Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
                    Avec2<double>(mapping.width, mapping.height), warp, points, uv, Avec2<double>(1, 1));
            else
                WarpingGenerator::generateUVWarpingBasic(
                    w, h, 0, warp, uv, points, Avec2<double>(0, 0), Avec2<double>(1, 1));
        }
        // Without a warp function, points stays empty and fails the size test. The code after this
        // branch still runs, so a profile whose last projector is skipped is closed and written
        // too.
        if (points.size() < size_t(w) * size_t(h) || w < 2 || h < 2) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Projector %1 has no warp function or a mesh under 2 x 2; %2 holds no map "
                                  "for it.")
                       .arg(record.num)
                       .arg(profilePath);
            ok = false;
        } else {
            float hBase = 0, hScale = 1, vBase = 0, vScale = 1, left = 0, top = 0, right = 0, bottom = 0;
            // On a shared display each projector gets its fraction of the desktop: column 1 of 2
            // has base 0.5 and scale 0.5. In 2D the offsets tell how far the projector's image
            // rectangle departs from that cell. A centre of 0.7 and width of 0.6 span 0.4 to 1.0,
            // so left is 0.1 and right is 0. With separate displays the identity values stay.
            if (!separateDisplays) {
                hScale = float(1.0 / cols);
                vScale = float(1.0 / cellRows);
                hBase = hScale * float(col);
                vBase = vScale * float(row);
                if (mode == Mode2D) {
                    const double cx = mapping.centreX, cy = mapping.centreY;
                    const double cw = mapping.width, ch = mapping.height;
                    left = float(hBase - (cx - cw / 2));
                    top = float(vBase - (cy - ch / 2));
                    right = float((cx + cw / 2) - (double(hBase) + hScale));
                    bottom = float((cy + ch / 2) - (double(vBase) + vScale));
                }
            }
            const float gamma = float(p.getGamma());
            Edges edges;
            // With blend maps the edge widths stay 0, as the soft edge is already in the image.
            if (blendingType == 2) {
                if (!writeBlendMap(p, record, profilePath, levels.empty() ? nullptr : &levels, ok))
                    return false;
            } else if (blending && blendingType <= 1) {
                edges = measureEdges(p, record.num);
            }
            // Read after writeBlendMap(), which sets the project's black level to 1 while it
            // renders, so this relies on ShadingRestore having put the setting back.
            const float black = blc ? float(p.getBlackLevel()) : 0.0f;

            const QByteArray g = general(gamma);
            QByteArray& out = profile;
            out += "\t\t<Map id=\"" + QByteArray::number(record.num) + "\" displayname=\"DISPLAY"
                + QByteArray::number(display) + "\" display=\"" + QByteArray::number(display)
                + "\" repeat=\"0\" props=\"3\"  blendmap=\"" + (blendingType == 2 ? "1" : "0") + "\">\n";
            out += "\t\t    <SourceTransform h_base=\"" + ExportFile::fixed(hBase, 7) + "\" h_scale=\""
                + ExportFile::fixed(hScale, 7) + "\" v_base=\"" + ExportFile::fixed(vBase, 7)
                + "\" v_scale=\"" + ExportFile::fixed(vScale, 7) + "\" o_left=\"" + general(left)
                + "\" o_top=\"" + general(top) + "\" o_right=\"" + general(right) + "\" o_bottom=\""
                + general(bottom) + "\" />\n";
            const QByteArray indent(12, ' ');
            for (const char* tag : { "gamma_low", "gamma_mid", "gamma_high" })
                out += indent + '<' + tag + '>' + g + "</" + tag + ">\n";
            out += indent + "<blacklevel>" + general(black) + "</blacklevel>\n";
            out += indent + "<Blends method=\"Curved\">\n";
            const std::pair<const char*, float> sides[] = { { "left", edges.left }, { "right", edges.right },
                { "top", edges.top }, { "bottom", edges.bottom } };
            for (const auto& [side, width] : sides) {
                out += QByteArray(16, ' ') + '<' + side + " gamma=\"" + g + "\" numpoints=\"1\">\n";
                out += QByteArray(20, ' ') + "<controlPoint x=\"" + general(width) + "\"/>\n";
                out += QByteArray(16, ' ') + "</" + side + ">\n";
            }
            out += indent + "</Blends>\n";
            out += "\t\t\t<SurfaceFit method=\"Curved\" width=\"" + QByteArray::number(w) + "\" height=\""
                + QByteArray::number(h) + "\" layer=\"0\">\n";
            // Grid points are moved into the projector's cell the same way: x = 0.5 with scale 0.5
            // and base 0.5 becomes 0.75.
            for (size_t k = 0; k < size_t(w) * size_t(h); ++k)
                out += "\t\t\t\t<controlPoint x=\"" + ExportFile::fixed(points[k].x * hScale + hBase, 4)
                    + "\" y=\"" + ExportFile::fixed(points[k].y * vScale + vBase, 4) + "\" />\n";
            out += "\t\t\t</SurfaceFit>\n\t\t</Map>\n";
        }

        // A profile ends with its last cell or with the last projector, so a partly filled grid is
        // written as well.
        if ((row == cellRows - 1 && col == cols - 1) || i == n - 1) {
            writeTail(profile);
            if (!ExportFile::write(profilePath, profile, kOpenFailure)) {
                qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1").arg(profilePath);
                ok = false;
            }
        }
    }
    return ok;
}
