/*
 * Collects six source picture names, a target name and a target size in a form, without opening or
 * checking a file itself. The buttons fill the name fields through a file prompt, and the getters
 * read the fields as they stand, so typed names count just like chosen ones.
 */
#include "apps/plover/widgets/TransformDialog.h"

#include "core/project/UserPrompt.h"

#include "apps/plover/widgets/ui_TransformDialog.h"

namespace {

// Shared by the open and save prompts; the class is named because a free function has no tr() of
// its own.
QString imageFilter()
{
    return TransformDialog::tr("Image Files (*.png *.jpg *.bmp *.tif)");
}

} // namespace

TransformDialog::TransformDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::TransformDialog)
{
    // Connects the on_pb_..._clicked slots by their names.
    ui->setupUi(this);
}

TransformDialog::~TransformDialog() = default;

std::array<QString, 6> TransformDialog::faceNames() const
{
    // The position in the array is the face's identity, so this order must match the order callers
    // expect.
    return { ui->le_src0->text(), ui->le_src1->text(), ui->le_src2->text(), ui->le_src3->text(),
        ui->le_src4->text(), ui->le_src5->text() };
}

QString TransformDialog::targetName() const
{
    return ui->le_target0->text();
}

int TransformDialog::targetWidth() const
{
    return ui->targetWidth->value();
}

int TransformDialog::targetHeight() const
{
    return ui->targetHeight->value();
}

void TransformDialog::chooseSource(QLineEdit* field)
{
    const QString file
        = UserPrompt::chooseFile(UserPrompt::FileMode::Open, tr("Open Image"), field->text(), imageFilter());
    if (!file.isEmpty())
        field->setText(file);
}

void TransformDialog::on_pb_src0_clicked()
{
    chooseSource(ui->le_src0);
}

void TransformDialog::on_pb_src1_clicked()
{
    chooseSource(ui->le_src1);
}

void TransformDialog::on_pb_src2_clicked()
{
    chooseSource(ui->le_src2);
}

void TransformDialog::on_pb_src3_clicked()
{
    chooseSource(ui->le_src3);
}

void TransformDialog::on_pb_src4_clicked()
{
    chooseSource(ui->le_src4);
}

void TransformDialog::on_pb_src5_clicked()
{
    chooseSource(ui->le_src5);
}

void TransformDialog::on_pb_target0_clicked()
{
    const QString file = UserPrompt::chooseFile(
        UserPrompt::FileMode::Save, tr("Save Image"), ui->le_target0->text(), imageFilter());
    if (!file.isEmpty())
        ui->le_target0->setText(file);
}
