/*
 * Shows and edits the cutting rectangle, blanking, chip oversize, blend group, brightness,
 * contrast and mapping index of projectors, and derives brightness and contrast from meter
 * readings. updateShadingTab fills the fields from the project; the edit slots write back through
 * forEachEdited. A slot uses sender() to store just the touched field, and stores its whole set
 * when the sender is none of its fields. The slots return at once while the shared updating flag
 * is set, and hold it set during their own writes. Blanking and oversize are stored as fractions
 * of the image but shown in pixels, so writing them needs the projector's resolution.
 */
#include "HvlChannelEditor.h"
#include "ui_HvlChannelEditor.h"

#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/LuminanceGrid.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/output/ProjectorPreview.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "ui/channel/ChannelShading.h"

#include <QScopedValueRollback>

#include <optional>
#include <utility>

namespace {

// The projector's record when it has an image size to convert pixels with; otherwise the projector
// is named in skipped.
std::optional<ProjectorData> sizedRecord(SorelProject& own, int n, QStringList& skipped)
{
    ProjectorData record = own.getProjectorDataByNum(n);
    // Callers divide by these sizes, so a record of 1920 x 0 is turned down as a whole, even when
    // only the width would be needed.
    if (record.res_x > 0 && record.res_y > 0)
        return record;
    skipped << HvlChannelEditor::tr("projector %1 (%2 x %3 px)").arg(n).arg(record.res_x).arg(record.res_y);
    return std::nullopt;
}

} // namespace

void HvlChannelEditor::connectShading()
{
    // The shading and adjustment groups share their pages with tools that come later; those stay off.
    QList<QWidget*> mine = { ui->gb_whiteTweak, ui->gb_blcTweak, ui->pb_calculateBrightness,
        ui->pb_calculateContrast, ui->label_mappingIdx, ui->sb_mappingIdx };
    for (QWidget* page : { ui->tab_cutting, ui->tab_shading })
        mine += page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* widget : mine) {
        unavailable.remove(widget);
        widget->setEnabled(true);
    }
    // Comes after the loop above, which switches the two groups themselves on. In Qt an enabled
    // parent does not enable a child that was disabled explicitly, so inside these groups only
    // blanking and chip oversize stay usable among the direct children.
    for (QWidget* group : { ui->gb_whiteTweak, ui->gb_blcTweak })
        for (QWidget* widget : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (widget != ui->gb_blanking && widget != ui->gb_chipOversize) {
                unavailable.insert(widget);
                widget->setEnabled(false);
            }

    QWidget* const cuttingFields[] = { ui->ed_cRect_posX, ui->ed_cRect_posY, ui->ed_cRect_sizeX,
        ui->ed_cRect_sizeY, ui->ed_cRect_rot, ui->tb_cRect_rot90ccw, ui->tb_cRect_rot90cw };
    // toggled also fires when updateShadingTab changes the box, so the fields lock and unlock with
    // the channel shown. The pointer array is captured by value because the local one is gone when
    // the signal arrives.
    connect(ui->ed_cRect_auto, &QCheckBox::toggled, this, [cuttingFields](bool automatic) {
        for (QWidget* field : cuttingFields)
            field->setEnabled(!automatic);
    });
    // clicked comes from user action and not from setChecked, so showing a channel does not start
    // an edit.
    connect(ui->ed_cRect_auto, &QCheckBox::clicked, this, &HvlChannelEditor::onCuttingRectangleEdited);
    // editingFinished fires on Return or loss of focus, not on setValue, so filling the fields
    // writes nothing back. It also fires when the value was left unchanged.
    for (QDoubleSpinBox* field :
        { ui->ed_cRect_posX, ui->ed_cRect_posY, ui->ed_cRect_sizeX, ui->ed_cRect_sizeY, ui->ed_cRect_rot })
        connect(field, &QDoubleSpinBox::editingFinished, this, &HvlChannelEditor::onCuttingRectangleEdited);
    connect(ui->tb_cRect_rot90ccw, &QToolButton::clicked, this, &HvlChannelEditor::rotateCuttingLeft);
    connect(ui->tb_cRect_rot90cw, &QToolButton::clicked, this, &HvlChannelEditor::rotateCuttingRight);

    for (QDoubleSpinBox* field :
        { ui->sb_blanking_top, ui->sb_blanking_left, ui->sb_blanking_right, ui->sb_blanking_bottom })
        connect(field, &QDoubleSpinBox::editingFinished, this, &HvlChannelEditor::onProjectorBlankingEdited);
    for (QDoubleSpinBox* field : { ui->sb_chipOversize_top, ui->sb_chipOversize_left,
             ui->sb_chipOversize_right, ui->sb_chipOversize_bottom })
        connect(
            field, &QDoubleSpinBox::editingFinished, this, &HvlChannelEditor::onProjectorChipOversizeEdited);
    connect(ui->gb_chipOversize, &QGroupBox::clicked, this, &HvlChannelEditor::onProjectorChipOversizeEdited);

    // The signal belongs to the common base class, so integer and decimal boxes could share this
    // list.
    for (QAbstractSpinBox* field : std::initializer_list<QAbstractSpinBox*> {
             ui->sb_blendGroup, ui->sb_brightness, ui->sb_contrast, ui->sb_mappingIdx })
        connect(field, &QAbstractSpinBox::editingFinished, this, &HvlChannelEditor::updateProjectorInfo);
    connect(ui->pb_calculateBrightness, &QPushButton::clicked, this, &HvlChannelEditor::guessBrightness);
    connect(ui->pb_calculateContrast, &QPushButton::clicked, this, &HvlChannelEditor::guessContrast);
}

// Shows the first channel only, whatever else is selected; channels must not be empty. Without a
// project the rectangle fields get the values of a fresh MappingData with automatic off, and the
// projector fields keep what they showed.
void HvlChannelEditor::updateShadingTab()
{
    HvlChannel* shown = channels.front().data();
    const int n = shown->getNumber();
    SorelProject* own = projectOf(shown);

    MappingData mapping;
    bool automatic = false;
    if (own) {
        mapping = own->getMappingData(n);
        // Read without creating the frame: showing a channel does not modify the project.
        const auto frame = own->clipFrames.find(n);
        // A projector with no stored frame counts as automatic.
        automatic = frame == own->clipFrames.end() || frame->second.autoGenerate;
    }
    ui->ed_cRect_posX->setValue(mapping.centreX);
    ui->ed_cRect_posY->setValue(mapping.centreY);
    ui->ed_cRect_sizeX->setValue(mapping.width);
    ui->ed_cRect_sizeY->setValue(mapping.height);
    ui->ed_cRect_rot->setValue(mapping.angle);
    ui->ed_cRect_auto->setChecked(automatic);
    if (!own)
        return;

    const ProjectorData record = own->getProjectorDataByNum(n);
    // Read without creating the record: a projector without one shows a new record's values.
    readProjectorInfo(own->findProjectorInfo(n), [&](const ProjectorInfo& info) {
        ui->sb_blendGroup->setValue(info.getBlendGroup());
        ui->sb_brightness->setValue(info.getBrightness());
        ui->sb_contrast->setValue(info.getContrast());

        ui->gb_chipOversize->setChecked(info.getChipOversizeOverride());
        double top, bottom, left, right;
        // The oversize comes as fractions, of the height for top and bottom and of the width for
        // left and right: 0.05 of 1920 px shows as 96.
        project->getOversize(n, top, bottom, left, right);
        ui->sb_chipOversize_top->setValue(top * record.res_y);
        ui->sb_chipOversize_bottom->setValue(bottom * record.res_y);
        ui->sb_chipOversize_left->setValue(left * record.res_x);
        ui->sb_chipOversize_right->setValue(right * record.res_x);

        // left and top are distances from their own edge, but right and bottom are positions
        // measured from the opposite one. Hence the 1 - x: a right of 0.95 on 1920 px shows as 96
        // px of blanking.
        const DistanceMeasureFadeout& fade = info.getFadeout();
        ui->sb_blanking_left->setValue(fade.left * record.res_x);
        ui->sb_blanking_right->setValue((1 - fade.right) * record.res_x);
        ui->sb_blanking_top->setValue(fade.top * record.res_y);
        ui->sb_blanking_bottom->setValue((1 - fade.bottom) * record.res_y);

        // The range has to be set before the value, because a spin box clamps to its current
        // range. With three mappings the maximum is 2; a maximum of 0 left from another project
        // would turn index 2 into 0.
        ui->sb_mappingIdx->setMaximum(int(project->mappings.size()) - 1);
        ui->sb_mappingIdx->setValue(info.getMappingIndex());
    });
}

void HvlChannelEditor::onCuttingRectangleEdited()
{
    if (updating || !project)
        return;
    // Null when the method is called directly; the last branch below then writes the whole
    // rectangle.
    const QObject* from = sender();
    {
        // The inner block ends the guard before updateUI is called at the bottom, so the refresh
        // runs with updating back at false.
        const QScopedValueRollback<bool> guard(updating, true);
        forEachEdited([&](SorelProject& own, int n) {
            // A local copy is edited, and transform refers into it. Nothing reaches the project
            // before setClipFrame.
            CuttingData frame = own.getClipFrame(n);
            amath::Ctransform2D& transform = frame.transform;
            if (from == ui->ed_cRect_auto) {
                const bool automatic = ui->ed_cRect_auto->isChecked();
                // The manual rectangle starts where the automatic one was.
                if (!automatic && frame.autoGenerate) {
                    // Read while the stored frame is still automatic, since the cleared flag is
                    // only saved further down. Position, size and angle are taken over together.
                    const MappingData mapping = own.getMappingData(n);
                    transform.setPos(mapping.centreX, mapping.centreY);
                    frame.width = float(mapping.width);
                    frame.height = float(mapping.height);
                    transform.setRot(mapping.angle);
                }
                frame.autoGenerate = automatic;
            } else if (from == ui->ed_cRect_sizeX) {
                frame.width = float(ui->ed_cRect_sizeX->value());
            } else if (from == ui->ed_cRect_sizeY) {
                frame.height = float(ui->ed_cRect_sizeY->value());
            } else if (from == ui->ed_cRect_posX) {
                // setPos takes both coordinates, so the other one comes from the frame itself.
                // When several projectors are edited, each keeps its own y.
                transform.setPos(ui->ed_cRect_posX->value(), transform.getPos().y);
            } else if (from == ui->ed_cRect_posY) {
                transform.setPos(transform.getPos().x, ui->ed_cRect_posY->value());
            } else if (from == ui->ed_cRect_rot) {
                transform.setRot(ui->ed_cRect_rot->value());
            } else {
                frame.autoGenerate = ui->ed_cRect_auto->isChecked();
                frame.width = float(ui->ed_cRect_sizeX->value());
                frame.height = float(ui->ed_cRect_sizeY->value());
                transform.setPos(ui->ed_cRect_posX->value(), ui->ed_cRect_posY->value());
                transform.setRot(ui->ed_cRect_rot->value());
            }
            // The rectangle turns about its centre.
            transform.setPivot(frame.width / 2.0, frame.height / 2.0);
            own.setClipFrame(n, frame);
        });
    }
    // Switching automatic can change the whole rectangle, so the fields are read again; after the
    // other edits the touched field already shows the entered value.
    if (from == ui->ed_cRect_auto)
        updateUI();
}

void HvlChannelEditor::rotateCuttingLeft()
{
    rotateCutting(-90);
}

void HvlChannelEditor::rotateCuttingRight()
{
    rotateCutting(90);
}

// Turns the frame by a quarter: step is -90 or 90 degrees, and width and height change places. A
// frame of 400 x 300 becomes 300 x 400, and its position is not touched.
void HvlChannelEditor::rotateCutting(double step)
{
    if (updating || !project)
        return;
    const QScopedValueRollback<bool> guard(updating, true);
    forEachEdited([&](SorelProject& own, int n) {
        CuttingData frame = own.getClipFrame(n);
        frame.transform.setRot(channelShading::quarterTurn(frame.transform.getRot(), step));
        std::swap(frame.width, frame.height);
        // The pivot depends on the size, so it must follow the swap: for 400 x 300 it moves from
        // (200, 150) to (150, 200). With the old pivot the frame would no longer turn about its
        // centre.
        frame.transform.setPivot(frame.width / 2.0, frame.height / 2.0);
        own.setClipFrame(n, frame);
    });
}

void HvlChannelEditor::onProjectorBlankingEdited()
{
    if (updating || !project)
        return;
    const QObject* from = sender();
    // True when no single blanking field sent the signal, as in a direct call; all four sides are
    // then stored.
    const bool all = from != ui->sb_blanking_left && from != ui->sb_blanking_right
        && from != ui->sb_blanking_top && from != ui->sb_blanking_bottom;
    QStringList skipped;
    {
        const QScopedValueRollback<bool> guard(updating, true);
        forEachEdited([&](SorelProject& own, int n) {
            // A projector without an image size is noted and passed over before its info is
            // touched; the remaining ones still get the new value.
            const std::optional<ProjectorData> record = sizedRecord(own, n, skipped);
            if (!record)
                return;
            ProjectorInfo* info = own.getProjectorInfo(n);
            DistanceMeasureFadeout fade = info->getFadeout();
            if (all || from == ui->sb_blanking_left)
                fade.left = ui->sb_blanking_left->value() / record->res_x;
            // The inverse of the display in updateShadingTab: 96 px on a width of 1920 gives 1 -
            // 0.05 = 0.95. Left and top are stored without the subtraction.
            if (all || from == ui->sb_blanking_right)
                fade.right = 1 - ui->sb_blanking_right->value() / record->res_x;
            if (all || from == ui->sb_blanking_top)
                fade.top = ui->sb_blanking_top->value() / record->res_y;
            if (all || from == ui->sb_blanking_bottom)
                fade.bottom = 1 - ui->sb_blanking_bottom->value() / record->res_y;
            info->setFadeout(fade);
        });
    }
    // Called once after the loop, so several skipped projectors share one message, and after the
    // guard has ended, so updating is not held while the message waits.
    warnNoImageSize(skipped, tr("blanking"));
}

void HvlChannelEditor::onProjectorChipOversizeEdited()
{
    if (updating || !project)
        return;
    const QObject* from = sender();
    const bool all = from != ui->sb_chipOversize_top && from != ui->sb_chipOversize_bottom
        && from != ui->sb_chipOversize_left && from != ui->sb_chipOversize_right;
    QStringList skipped;
    {
        const QScopedValueRollback<bool> guard(updating, true);
        forEachEdited([&](SorelProject& own, int n) {
            ProjectorInfo* info = own.getProjectorInfo(n);
            // Handled before the image size is looked up, because the project's oversize is
            // already a fraction and needs no conversion. The return leaves the lambda for this
            // projector only.
            if (from == ui->gb_chipOversize) {
                const bool overriding = ui->gb_chipOversize->isChecked();
                // The override starts from the project's oversize, so switching it on changes nothing yet.
                if (overriding && !info->getChipOversizeOverride()) {
                    info->setChipOversizeTop(project->oversizeV);
                    info->setChipOversizeBottom(project->oversizeV);
                    info->setChipOversizeLeft(project->oversizeH);
                    info->setChipOversizeRight(project->oversizeH);
                }
                // Must come after the test above, which needs the previous state to tell switching
                // on from a repeated click. Switching off keeps the four stored values.
                info->setChipOversizeOverride(overriding);
                return;
            }
            const std::optional<ProjectorData> record = sizedRecord(own, n, skipped);
            if (!record)
                return;
            // Only a full write takes over the check box here; editing a single side leaves the
            // override flag alone.
            if (all)
                info->setChipOversizeOverride(ui->gb_chipOversize->isChecked());
            if (all || from == ui->sb_chipOversize_top)
                info->setChipOversizeTop(ui->sb_chipOversize_top->value() / record->res_y);
            if (all || from == ui->sb_chipOversize_bottom)
                info->setChipOversizeBottom(ui->sb_chipOversize_bottom->value() / record->res_y);
            if (all || from == ui->sb_chipOversize_left)
                info->setChipOversizeLeft(ui->sb_chipOversize_left->value() / record->res_x);
            if (all || from == ui->sb_chipOversize_right)
                info->setChipOversizeRight(ui->sb_chipOversize_right->value() / record->res_x);
        });
    }
    warnNoImageSize(skipped, tr("chip oversize"));
    // Switching the override can change all four values, so the fields are read again.
    if (from == ui->gb_chipOversize)
        updateUI();
}

// Does nothing for an empty list, so callers need no test of their own. Entries arrive as complete
// phrases from sizedRecord, such as "projector 3 (0 x 0 px)".
void HvlChannelEditor::warnNoImageSize(const QStringList& projectors, const QString& what)
{
    if (projectors.isEmpty())
        return;
    UserPrompt::ask(UserPrompt::Icon::Warning, tr("Channel Editor"),
        tr("Without an image size the %1 of %2 cannot be set in pixels; it stays as it was.")
            .arg(what, projectors.join(QStringLiteral(", "))),
        UserPrompt::Ok, UserPrompt::Ok, this);
}

// Follows the same sender rule as the other slots, but these values are stored as entered, so no
// image size is needed and no projector is skipped.
void HvlChannelEditor::updateProjectorInfo()
{
    if (updating || !project)
        return;
    const QScopedValueRollback<bool> guard(updating, true);
    const QObject* from = sender();
    const bool all = from != ui->sb_blendGroup && from != ui->sb_brightness && from != ui->sb_contrast
        && from != ui->sb_mappingIdx;
    forEachEdited([&](SorelProject& own, int n) {
        ProjectorInfo* info = own.getProjectorInfo(n);
        if (all || from == ui->sb_blendGroup)
            info->setBlendGroup(ui->sb_blendGroup->value());
        if (all || from == ui->sb_brightness)
            info->setBrightness(ui->sb_brightness->value());
        if (all || from == ui->sb_contrast)
            info->setContrast(ui->sb_contrast->value());
        if (all || from == ui->sb_mappingIdx)
            info->setMappingIndex(ui->sb_mappingIdx->value());
    });
}

// Gives the one selected channel, or warns under the given title and returns null. A non-null
// result also means that project was set at that moment, which the callers rely on when they use
// it without a further test. The caller does not own the channel.
HvlChannel* HvlChannelEditor::singleChannelFor(const QString& title)
{
    if (!project || channels.size() != 1) {
        UserPrompt::ask(UserPrompt::Icon::Warning, title, tr("Please select a single projector."),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return nullptr;
    }
    return channels.front().data();
}

// Blackens all projectors of the project, which must be set. The loop runs over a copy of the
// records, so a change to the project's list during the preview calls cannot upset it.
void HvlChannelEditor::showBlack()
{
    const std::vector<ProjectorData> records = project->projectors;
    for (const ProjectorData& record : records)
        preview->previewColor(record.num, 0, 0, 0);
}

// Puts a white square on a black ground on one projector. The others are blackened first, so that
// their light does not add to the reading.
void HvlChannelEditor::showTestSquare(int projector)
{
    showBlack();
    const ProjectorData record = project->getProjectorDataByNum(projector);
    const channelShading::TestSquare square = channelShading::testSquare(record.res_x, record.res_y);
    preview->previewRectangle(
        projector, square.x, square.y, square.size, square.size, 255, 255, 255, 0, 0, 0);
}

namespace {

// A measured value the user reads off a meter: decimal, from 0, starting at 0.
UserPrompt::NumberRequest measurementQuestion(
    QWidget* parent, const QString& title, const QString& label, int decimals)
{
    UserPrompt::NumberRequest question;
    question.kind = UserPrompt::NumberRequest::Kind::Decimal;
    question.title = title;
    question.label = label;
    question.value = 0;
    question.minimum = 0;
    question.maximum = 21474826747.0;
    question.decimals = decimals;
    question.parent = parent;
    return question;
}

} // namespace

// Asks for the measured luminance of the test square and for the screen gain, then lets
// channelShading derive a brightness from these, the estimate on a 9 x 9 grid and the brightness
// set so far. Cancelling either question changes nothing.
void HvlChannelEditor::guessBrightness()
{
    const QString title = tr("Guess Brightness");
    HvlChannel* channel = singleChannelFor(title);
    if (!channel)
        return;
    const int n = channel->getNumber();
    showTestSquare(n);

    UserPrompt::NumberRequest question = measurementQuestion(this, title, tr("Measured cd/m²"), 2);
    const std::optional<double> measured = UserPrompt::askNumber(question);
    if (!measured)
        return;
    // The same request is reused for the gain: it now starts at 0.5 and ends at 1, while the
    // minimum of 0 and the two decimals carry over.
    question.label = tr("Screen Gain");
    question.value = 0.5;
    question.maximum = 1;
    const std::optional<double> gain = UserPrompt::askNumber(question);
    // The project is tested again because it may have gone while the questions were open.
    if (!gain || !project)
        return;

    bool ok = false;
    // ok is handed to guessedBrightness together with the grid, so a failed estimate is dealt with
    // there; an empty result leads to the warning below.
    const LuminanceGrid estimate = ShadingGeneratorCV::getBrightness(*project, n, 9, 9, *gain, &ok);
    ProjectorInfo* info = project->getProjectorInfo(n);
    const std::optional<double> brightness
        = channelShading::guessedBrightness(estimate, ok, *measured, info->getBrightness());
    if (!brightness) {
        UserPrompt::ask(UserPrompt::Icon::Warning, title,
            tr("The luminance of projector %1 cannot be estimated without its measured mesh; "
               "its brightness stays as it was.")
                .arg(n),
            UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    info->setBrightness(*brightness);
}

// Contrast is measured white divided by measured black. The first reading is taken with the test
// square showing, the second with all projectors black, so the pictures and questions must keep
// this order.
void HvlChannelEditor::guessContrast()
{
    const QString title = tr("Guess Contrast");
    HvlChannel* channel = singleChannelFor(title);
    if (!channel)
        return;
    const int n = channel->getNumber();
    showTestSquare(n);

    UserPrompt::NumberRequest question = measurementQuestion(this, title, tr("Measured White cd/m²"), 4);
    const std::optional<double> white = UserPrompt::askNumber(question);
    if (!white || !project)
        return;
    // Replaces the test square before the second question appears; otherwise the user would read
    // white again.
    showBlack();
    question.label = tr("Measured Black cd/m²");
    const std::optional<double> black = UserPrompt::askNumber(question);
    if (!black || !project)
        return;
    // Black is the divisor, and the question accepts 0, so that answer ends in the warning. For
    // example, 350 and 0.25 give a contrast of 1400.
    if (*black > 0) {
        project->getProjectorInfo(n)->setContrast(*white / *black);
        return;
    }
    UserPrompt::ask(UserPrompt::Icon::Warning, title,
        tr("Not able to caclulate contrast.\n Measured black need to be greater than zero."), UserPrompt::Ok,
        UserPrompt::Ok, this);
}
