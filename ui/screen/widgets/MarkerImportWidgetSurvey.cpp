/*
 * Adds surveyed reference points to the panel's list from five kinds of survey file. Each import
 * slot passes its own reader, dialog texts and scale to readSurveyFile, which asks for the file,
 * then the scale, and runs the reader. The slot then gives the points to appendAndReport, so the
 * new points follow those already in the list.
 */
#include "ui/screen/widgets/MarkerImportWidget.h"

#include "core/project/UserPrompt.h"
#include "ui/screen/PointFileScale.h"
#include "ui/screen/SurveyFiles.h"

#include <QDir>

#include <optional>

namespace {

using Reader = SurveyFiles::Result (*)(const QString&, double);

// Asks for the file and the scale, then reads it; none when either question was cancelled. A file
// that could not be read is named in a warning and yields no points.
std::optional<SurveyFiles::Result> readSurveyFile(
    MarkerImportWidget* panel, Reader read, const QString& caption, const QString& filter, double scale)
{
    UserPrompt::FileRequest fileRequest;
    fileRequest.mode = UserPrompt::FileMode::Open;
    fileRequest.caption = caption;
    fileRequest.filter = filter;
    const QString file = UserPrompt::chooseFile(fileRequest);
    // A cancelled question gives nullopt rather than an empty result; the import slots test for it
    // and then neither refill the table nor report a change.
    if (file.isEmpty())
        return std::nullopt;

    const std::optional<double> chosenScale = askPointFileScale("MarkerImportWidget", scale, panel);
    if (!chosenScale)
        return std::nullopt;

    // The reader gets the scale the operator confirmed, which can differ from the one the slot
    // proposed.
    SurveyFiles::Result result = read(file, *chosenScale);
    if (result.mismatch)
        UserPrompt::ask(UserPrompt::Icon::Warning, MarkerImportWidget::tr("Data Mismatch"),
            MarkerImportWidget::tr("Header must match data point entries. \n Use '.' as decimal separator."));
    // Checked apart from the mismatch, so one file can raise both warnings. Neither ends the
    // import: the result goes back with whatever points it holds.
    if (!result.problem.isEmpty())
        UserPrompt::ask(UserPrompt::Icon::Warning, MarkerImportWidget::tr("Reference Points"),
            MarkerImportWidget::tr("Could not read %1: %2.")
                .arg(QDir::toNativeSeparators(file), result.problem),
            UserPrompt::Ok, UserPrompt::Ok, panel);
    return result;
}

} // namespace

void MarkerImportWidget::importMarker3DDisto()
{
    // The 1000 suits a file in metres, as the list is in millimetres: 1.25 m is 1250 mm.
    if (const auto result = readSurveyFile(
            this, &SurveyFiles::readDisto3d, tr("Open Markers File"), tr("CSV Files (*.csv)"), 1000))
        appendAndReport(result->points);
}

void MarkerImportWidget::importMarkerNova()
{
    if (const auto result = readSurveyFile(this, &SurveyFiles::readNova, tr("Open Markers File"),
            tr("Text Files (*.txt);;CSV Files (*.csv);;All Files (*.*)"), 1000))
        appendAndReport(result->points);
}

void MarkerImportWidget::importMarkerTXT()
{
    // A scale of 1 suits coordinates that are already in millimetres.
    if (const auto result = readSurveyFile(this, &SurveyFiles::readText, tr("Open Markers File"),
            tr("Text Files (*.txt);;CSV Files (*.csv);;All Files (*.*)"), 1))
        appendAndReport(result->points);
}

void MarkerImportWidget::importMarkerXLSX()
{
    if (const auto result = readSurveyFile(this, &SurveyFiles::readXlsx, tr("Open Excel File"),
            tr("Excel Files (*.xlsx);;All Files (*.*)"), 1))
        appendAndReport(result->points);
}

void MarkerImportWidget::importMarkerDST360()
{
    if (const auto result = readSurveyFile(
            this, &SurveyFiles::readDst360, tr("Open Markers File"), tr("CSV Files (*.csv)"), 1000))
        appendAndReport(result->points);
}

void MarkerImportWidget::measureMarker3DDisto()
{
    UserPrompt::ask(UserPrompt::Icon::Information, tr("Disto3d"), tr("Not implemented in this build."));
}
