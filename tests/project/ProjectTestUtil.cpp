/*
 * Gives the project tests their common setup: a temporary folder for each test, projects filled
 * with rows, XML loaded into a settings store and message boxes answered by a timer. SetUp must
 * run before createProject, which builds inside that folder, and TearDown deletes it with
 * everything in it.
 */
#include "ProjectTestUtil.h"

#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"

#include "tests/common/TestUtil.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

MessageBoxCloser::MessageBoxCloser()
{
    // The slot runs only while an event loop is running; a modal box runs its own, so the timer
    // can close it from inside the call that opened it.
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                texts << box->windowTitle() + QStringLiteral("|") + box->text();
                box->done(QMessageBox::Ok);
            }
    });
    timer.start();
}

void ProjectTest::SetUp()
{
    parent = makeTempDir();
}

void ProjectTest::TearDown()
{
    QDir(parent).removeRecursively();
}

QString ProjectTest::createProject(SorelProjectBase& project, const QString& name)
{
    EXPECT_TRUE(SorelProjectBase::createProjectPathStruct(parent, name));
    const QString folder = QDir(parent).filePath(name);
    EXPECT_TRUE(project.create(folder, name));
    return folder;
}

void ProjectTest::addRow(SorelProjectBase& project, int num)
{
    ProjectorData projector;
    projector.num = num;
    projector.name = "p" + std::to_string(num);
    PhysicalDeviceData device;
    // The device and view rows carry the projector's number, which ties the three rows together.
    device.projector = num;
    ViewData view;
    view.projector = num;
    project.addProjector(&projector, &device, &view);
}

void setDocument(qtXmlSettings& doc, const QString& xml, const QString& element)
{
    // A failing ASSERT leaves only this function, so the calling test goes on with the store as it
    // then stands.
    ASSERT_TRUE(doc.document.setContent(xml));
    doc.root = doc.document.documentElement();
    doc.toRoot();
    if (!element.isEmpty()) {
        ASSERT_TRUE(doc.pushTag(element));
    }
}
