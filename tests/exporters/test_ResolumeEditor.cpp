#include "exporters/mediaservers/widgets/ResolumeEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/mediaservers/ResolumeExporter.h"
#include "tests/exporters/ExportFixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ResolumeEditorTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        exporter = std::make_unique<ResolumeExporter>(39, nullptr, &project, Exporter::Mode2D);
        widget.reset(exporter->getControlWidget());
        editor = qobject_cast<ResolumeEditor*>(widget.get());
        ASSERT_NE(editor, nullptr);
        editor->show();
    }
    void TearDown() override
    {
        widget.reset();
        exporter.reset();
        ExportTest::TearDown();
    }
    template <typename T> T* child(const char* name) const
    {
        return editor->findChild<T*>(QLatin1String(name));
    }

    std::unique_ptr<ResolumeExporter> exporter;
    std::unique_ptr<QWidget> widget;
    ResolumeEditor* editor = nullptr;
};

} // namespace

TEST_F(ResolumeEditorTest, LettersInAnOutputCellStoreZero)
{
    auto* table = child<QTableWidget>("tw_slices");
    ASSERT_NE(table, nullptr);
    table->item(1, 1)->setText(QStringLiteral("abc"));
    EXPECT_EQ(exporter->getSliceInfos()[1].outputX, 0);
    table->item(1, 2)->setText(QStringLiteral("77"));
    EXPECT_EQ(exporter->getSliceInfos()[1].outputY, 77);
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("0"));
}

TEST_F(ResolumeEditorTest, ASpinBoxTypedWithoutReturnChangesNothing)
{
    auto* box = child<QSpinBox>("sb_subdivisionX");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("2"));
    EXPECT_EQ(exporter->getSubdivisionX(), 4);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(exporter->getSubdivisionX(), 2);
    EXPECT_EQ(child<QSpinBox>("sb_srcWidth")->text(), QStringLiteral("mixed"));
}

TEST_F(ResolumeEditorTest, ANewProjectorShowsANewRowAndACancelledChooserChangesNothing)
{
    project.addChannel(32, 20);
    emit project.databaseChanged();
    auto* table = child<QTableWidget>("tw_slices");
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(3, 0)->text(), QStringLiteral("Slice 4"));

    const QString before = exporter->getExportPath();
    QSignalSpy spy(exporter.get(), &Exporter::settingsChanged);
    UserPrompt::ScopedFileHandler cancel([](const UserPrompt::FileRequest&) { return QString(); });
    QTest::mouseClick(child<QPushButton>("pb_export"), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(exporter->getExportPath(), before);
    UserPrompt::ScopedFileHandler choose(
        [](const UserPrompt::FileRequest&) { return QStringLiteral("/x/show.xml"); });
    QTest::mouseClick(child<QPushButton>("pb_export"), Qt::LeftButton);
    EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/x/show.xml"));
}
