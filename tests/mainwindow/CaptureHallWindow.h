#pragma once

#include "HallCopy.h"
#include "core/project/SorelProjectBase.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PinholeLens.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

// The hall as the workflow tests write it, with projectors 0, 2 and 5 and positions 0, 1 and 7, all
// taken by camera 7031, loaded into a shown window.
class CaptureHallWindow : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        const QString target
            = writeHallCopy(parent, QStringLiteral("hall"), { 0, 2, 5 }, [](WorkerProject& hall) {
                  // The camera of every position is one of the project's, so choosing a cell asks nothing.
                  hall.addFileCamera("7031", pinholeLens(1000, 960, 540));
                  hall.project.setSelectedCamera(QStringLiteral("7031"));
                  hall.project.setCameraSystemSimulationMode(true);
                  for (int position : { 0, 1, 7 })
                      hall.project.addPosition(QStringLiteral("7031"), { 0, 2, 5 }, position);
                  ASSERT_TRUE(writeCameraDatabase(hall.folder, QStringLiteral("camera.dbz"), { "7031" }));
              });
        ASSERT_FALSE(HasFailure());
        // A window of an earlier test may have quit the application, after which every dialog's own
        // event loop returns at once; a turn of the main loop clears that.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        window = std::make_unique<MainWindowKestrel>();
        ASSERT_TRUE(
            window->loadProject(QDir(target).filePath(QLatin1String(SorelProjectBase::kProjectFileName))));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The cell of a position (by number) and a projector record (-2 the position column, -1 the camera
    // column) in the positions table the window filled from the project.
    void selectCell(int position, int record)
    {
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("tw_positions"));
        ASSERT_TRUE(table);
        int row = 0;
        while (row < table->rowCount() && table->item(row, 0)->text() != QString::number(position))
            ++row;
        ASSERT_LT(row, table->rowCount());
        table->setCurrentCell(row, record + 2);
        ASSERT_EQ(window->currentPosition, position);
    }
};
