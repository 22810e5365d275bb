/*
 * Lays out a small form by hand that asks for a width and a height in pixels. The constructor
 * stacks two labelled spin boxes above an OK/Cancel row, and both boxes come from one helper, so
 * they share the same limits. The boxes are public members: their values are read straight from
 * them, while the buttons only set the dialog's result.
 */
#include "DlgResolution.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox* sizeBox(QWidget* parent, const char* name, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The range has to come before the value: a new spin box ends at 99 and setValue() clamps, so
    // 1920 set first would become 99.
    box->setRange(DlgResolution::kMinimum, DlgResolution::kMaximum);
    box->setSingleStep(1);
    box->setSuffix(DlgResolution::tr("px"));
    box->setValue(value);
    return box;
}

} // namespace

DlgResolution::DlgResolution(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgResolution"));
    resize(297, 117);
    setWindowTitle(tr("Resolution"));
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto* formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));

    auto* label_width = new QLabel(tr("width"), this);
    label_width->setObjectName(QStringLiteral("label_width"));
    ed_width = sizeBox(this, "ed_width", 1920);
    label_width->setBuddy(ed_width);
    auto* label_height = new QLabel(tr("height"), this);
    label_height->setObjectName(QStringLiteral("label_height"));
    label_height->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    ed_height = sizeBox(this, "ed_height", 1200);
    label_height->setBuddy(ed_height);
    formLayout->addRow(label_width, ed_width);
    formLayout->addRow(label_height, ed_height);
    verticalLayout->addLayout(formLayout);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    verticalLayout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
