#include "exporters/imagegenerators/xPlaneExporter.h"

#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ProjectorRows.h"
#include "exporters/general/ExportFile.h"
#include "exporters/imagegenerators/widgets/xPlaneEditor.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <map>

namespace {

using amath::Avec2;

bool fail(const QString& text)
{
    qCWarning(lcExporters).noquote() << text;
    return false;
}

QString fixed4(double value)
{
    return QString::fromLatin1(ExportFile::fixed(value, 4));
}

QString projectorName(const ProjectorData& record)
{
    return QStringLiteral("%1 (\"%2\")").arg(record.num).arg(QString::fromStdString(record.name));
}

// The profile as X-Plane reads it: the settings (first occurrence of a key wins) and, apart from
// them, every line that is no setting or repeats a key, so that nothing of the user's file is lost.
struct Profile
{
    struct KeptLine
    {
        QString text;
        QString key; // of a repeated setting; empty for a line that is no setting
    };

    std::map<QString, QString> settings; // QString's order: by UTF-16 code units
    std::vector<KeptLine> kept; // in file order

    // CR LF and LF end a line; the header line "I" at the top is the one the rewrite writes itself.
    explicit Profile(const QString& text)
    {
        QStringList lines = text.split(QLatin1Char('\n'));
        if (lines.last().isEmpty())
            lines.removeLast(); // the end of the last line, or an empty file
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (i == 0 && line == QLatin1String("I"))
                continue;
            const QStringList fields = line.split(QLatin1Char(' '));
            if (fields.size() != 2)
                kept.push_back({ line, QString() });
            else if (!settings.emplace(fields[0], fields[1]).second)
                kept.push_back({ line, fields[0] });
        }
    }

    // A later repeat of a key the run set would, read last, undo the patch, so it goes; the other
    // repeats stay behind the settings as they stood behind their first occurrence.
    QByteArray bytes(const QSet<QString>& patched) const
    {
        QByteArray out("I\n");
        for (const auto& [key, value] : settings)
            out += key.toUtf8() + ' ' + value.toUtf8() + '\n';
        for (const KeptLine& line : kept)
            if (line.key.isEmpty() || !patched.contains(line.key))
                out += line.text.toUtf8() + '\n';
        return out;
    }
};

// Why the bytes cannot be patched without changing them, or empty. A UTF-8 byte-order mark is no
// text and is left out of the rewrite like any other line end.
QString undecodable(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return QStringLiteral("it holds a NUL byte");
    if (QString::fromUtf8(bytes).toUtf8() != bytes)
        return QStringLiteral("it is no UTF-8 text");
    return QString();
}

} // namespace

xPlaneExporter::xPlaneExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    onProjectorCountChanged();
}

xPlaneExporter::~xPlaneExporter() = default;

void xPlaneExporter::setExportPath(QString newValue)
{
    change(exportPath, newValue);
}

void xPlaneExporter::setWarping(bool value)
{
    change(warping, value);
}

void xPlaneExporter::setFrustum(bool value)
{
    change(frustum, value);
}

void xPlaneExporter::setChannelInfos(std::vector<ChannelInfo> infos)
{
    channelInfos = std::move(infos);
    emit settingsChanged();
}

void xPlaneExporter::onProjectorCountChanged()
{
    std::vector<ChannelInfo>& rows = channelInfos;
    if (followProjectorCount(rows, project, [&rows](ChannelInfo& row, const ProjectorData&) {
            row.id = int32_t(rows.size());
            row.upload = true;
        }))
        emit settingsChanged();
}

void xPlaneExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    warping = settings.getValue(QStringLiteral("warping"), 1) != 0;
    frustum = settings.getValue(QStringLiteral("frustum"), 1) != 0;
    channelInfos.clear();
    readRowGroup(
        settings, QStringLiteral("channels"), QStringLiteral("channel"), [&](int k, const QDomElement& e) {
            ChannelInfo row;
            row.id = qtXmlSettings::parseInt(e.attribute(QStringLiteral("id"), QString::number(k)));
            row.upload
                = qtXmlSettings::parseInt(e.attribute(QStringLiteral("upload"), QStringLiteral("1"))) != 0;
            channelInfos.push_back(row);
        });
    onProjectorCountChanged();
}

void xPlaneExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("warping"), warping);
    settings.setValue(QStringLiteral("frustum"), frustum);
    writeRowGroup(settings, QStringLiteral("channels"), QStringLiteral("channel"), channelInfos,
        [](QDomElement& e, const ChannelInfo& row) {
            e.setAttribute(QStringLiteral("id"), QString::number(row.id));
            e.setAttribute(QStringLiteral("upload"), QString::number(row.upload ? 1 : 0));
        });
}

QWidget* xPlaneExporter::getControlWidget()
{
    return new xPlaneEditor(this, nullptr);
}

bool xPlaneExporter::run(SorelProject* project_)
{
    if (!project_)
        return fail(QStringLiteral("X-Plane: no project; %1 is left unchanged.").arg(exportPath));
    SorelProject& p = *project_;
    const std::vector<ProjectorData> records = p.projectors;

    // X-Plane knows one field of view per axis and no off-axis shift: a single asymmetric channel
    // would show a wrong picture, so nothing is written, whichever channels are chosen.
    for (const ProjectorData& record : records) {
        const ViewData view = p.getViewData(record.num);
        if (view.left != view.right || view.top != view.bottom) {
            UserPrompt::ask(UserPrompt::Icon::Warning, tr("X-Plane Exporter"),
                tr("Asymetric frusti are used, which is incompatible with X-Plane.\nPlease set or generate "
                   "symmetric frusti for all channels."));
            return false;
        }
    }

    const size_t written = std::min(records.size(), channelInfos.size());
    if (warping) {
        QStringList missing;
        for (size_t k = 0; k < written; ++k)
            if (channelInfos[k].upload && !p.getTransformationCamToProj(records[k].num))
                missing << projectorName(records[k]);
        if (!missing.isEmpty())
            return fail(QStringLiteral("X-Plane: projector %1 has no camera-to-projector warp function; %2 "
                                       "is left unchanged.")
                            .arg(missing.join(QStringLiteral(", ")), exportPath));
    }

    // The path comes from the project file: only the kind of file the editor offers is rewritten.
    const QFileInfo info(exportPath);
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("X-Plane: %1 is no regular file; it is left unchanged.").arg(exportPath));
    if (!exportPath.isEmpty() && !info.fileName().endsWith(QLatin1String(".prf"), Qt::CaseInsensitive))
        return fail(
            QStringLiteral("X-Plane: %1 is no profile (\"*.prf\"); it is left unchanged.").arg(exportPath));
    // The write follows a link: what it points to must be a profile as well.
    if (info.isSymLink()) {
        const QFileInfo target(info.canonicalFilePath());
        if (!target.isFile() || !target.fileName().endsWith(QLatin1String(".prf"), Qt::CaseInsensitive))
            return fail(QStringLiteral("X-Plane: %1 links to no profile (\"*.prf\"); it is left unchanged.")
                            .arg(exportPath));
    }
    QFile file(exportPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcExporters).noquote() << "Failed to open file for reading.";
        return false;
    }
    QByteArray bytes = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed)
        return fail(QStringLiteral("X-Plane: %1 could not be read; it is left unchanged.").arg(exportPath));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString why = undecodable(bytes);
    if (!why.isEmpty())
        return fail(QStringLiteral("X-Plane: %1 is left unchanged: %2.").arg(exportPath, why));
    Profile profile(QString::fromUtf8(bytes));

    QSet<QString> patched;
    const auto set = [&](const QString& key, const QString& value) {
        profile.settings[key] = value;
        patched.insert(key);
    };
    const int n = kGridPoints, last = kGridPoints - 1;
    for (size_t k = 0; k < written; ++k) {
        const ChannelInfo& channel = channelInfos[k];
        if (!channel.upload)
            continue;
        const ProjectorData& record = records[k];
        const QString prefix = QStringLiteral("monitor/%1/proj/").arg(channel.id);
        if (warping) {
            std::vector<Avec2<double>> grid, values;
            WarpingGenerator::generateUVWarpingBasic(n, n, 0, p.getTransformationCamToProj(record.num), grid,
                values, Avec2<double>(0, 0), Avec2<double>(1, 1));
            const double resX = double(record.res_x), resY = double(record.res_y);
            // X-Plane counts the grid rows from the bottom, with the vertical offset upwards.
            for (const char* axis : { "x", "y" }) {
                const bool x = axis[0] == 'x';
                const QString key = prefix + QStringLiteral("grid_os_%1/%2/%3").arg(QLatin1String(axis));
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c) {
                        const size_t i = size_t(r) * size_t(n) + size_t(c);
                        const double d
                            = x ? (values[i].x - grid[i].x) * resX : (grid[i].y - values[i].y) * resY;
                        set(key.arg(c).arg(last - r), fixed4(d));
                    }
            }
            set(prefix + QStringLiteral("grid_os_on_render"), QStringLiteral("1"));
            set(prefix + QStringLiteral("grid_os_on_test"), QStringLiteral("0"));
        }
        if (frustum) {
            const ViewData view = p.getViewData(record.num);
            set(prefix + QStringLiteral("diff_FOV"), QStringLiteral("1"));
            set(prefix + QStringLiteral("FOVx_renopt"), fixed4(double(view.left + view.right)));
            set(prefix + QStringLiteral("FOVy_renopt"), fixed4(double(view.top + view.bottom)));
            set(prefix + QStringLiteral("os_x_rat"), QStringLiteral("0.0000"));
            set(prefix + QStringLiteral("os_y_rat"), QStringLiteral("0.0000"));
            set(prefix + QStringLiteral("off_vrt_deg"), fixed4(double(view.pitch)));
            set(prefix + QStringLiteral("off_lat_deg"), fixed4(double(view.heading)));
            set(prefix + QStringLiteral("off_phi_deg"), fixed4(double(view.roll)));
        }
    }

    if (!ExportFile::write(exportPath, profile.bytes(patched), "Failed to open file for writing."))
        return fail(
            QStringLiteral("X-Plane: %1 could not be written; it keeps its old content.").arg(exportPath));

    if (written < records.size()) {
        QStringList beyond;
        for (size_t k = written; k < records.size(); ++k)
            beyond << projectorName(records[k]);
        return fail(QStringLiteral("X-Plane: projector %1 has no entry in the channel table and is not "
                                   "written to %2; the table follows the projector count when it is read "
                                   "again.")
                        .arg(beyond.join(QStringLiteral(", ")), exportPath));
    }
    return true;
}
