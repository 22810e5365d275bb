/*
 * Tests the path from the export dialog to run(): runWithDialog() shows the exporter's control
 * widget above the buttons, and OK calls run() behind a busy indicator while Cancel does not.
 * TestExporter records what it sees during run(), and ThrowingExporter fails on demand. The dialog
 * blocks its caller, so the code that will operate it must be set up before runWithDialog() is
 * called.
 */
#include "core/project/qtXmlSettings.h"
#include "exporters/Exporter.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// An exporter with one text setting, edited in a line edit that writes at once.
class TestExporter : public Exporter
{
    Q_OBJECT

public:
    TestExporter(QObject* parent, SorelProject* project, int mode)
        : Exporter(parent, project, mode)
    {
    }

    QString getDisplayName() const override { return QStringLiteral("Test Export"); }
    QString getTypeName() const override { return QStringLiteral("Test"); }
    void readFromXML(qtXmlSettings& settings) override
    {
        // The current name is the fallback, so a document without the key changes nothing.
        name = settings.getValue(QStringLiteral("name"), name);
    }
    void writeToXML(qtXmlSettings& settings) override { settings.setValue(QStringLiteral("name"), name); }
    QWidget* getControlWidget() override
    {
        // In this mode controlWidget stays null, so a test has to find the label through the
        // dialog's layout.
        if (mode == Mode3D)
            return refusalLabel(tr("3D mode not supported."));
        // Created without a parent. The tests check that it is gone once the dialog has closed.
        auto* edit = new QLineEdit(name);
        edit->setObjectName(QStringLiteral("le_name"));
        // textEdited fires for typing but not for setText(), so only a user's change reaches the
        // setting.
        connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (text == name)
                return;
            name = text;
            emit settingsChanged();
        });
        controlWidget = edit;
        return edit;
    }
    bool run(SorelProject* project) override
    {
        ++runs;
        runProject = project;
        // The busy indicator is only there while run() is at work, so its properties are copied
        // now for checks after the dialog has gone.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            if (progress && progress->isVisible()) {
                progressLabel = progress->labelText();
                progressModality = progress->windowModality();
                progressRange = { progress->minimum(), progress->maximum() };
                progressHasButton = !progress->findChildren<QPushButton*>().isEmpty();
            }
        }
        // The export counts as failed; the tests using this class look at the recorded values, not
        // at the result.
        return false;
    }

    QString name = QStringLiteral("initial");
    // A QPointer turns null when the widget is deleted, which is how the tests see that the editor
    // went with its dialog.
    QPointer<QWidget> controlWidget;
    int runs = 0;
    SorelProject* runProject = nullptr;
    QString progressLabel;
    Qt::WindowModality progressModality = Qt::NonModal;
    // This range and the two fields around it start with values the busy indicator test does not
    // expect, so finding no progress dialog fails it.
    std::pair<int, int> progressRange { -1, -1 };
    bool progressHasButton = true;
};

// An exporter whose run() throws what the test gives it, as a generator that meets a mapping it cannot
// handle does.
class ThrowingExporter : public Exporter
{
public:
    explicit ThrowingExporter(std::function<void()> fail)
        : Exporter(nullptr, nullptr, Exporter::Mode2D)
        , fail(std::move(fail))
    {
    }

    QString getDisplayName() const override { return QStringLiteral("Throwing Export"); }
    QString getTypeName() const override { return QStringLiteral("Throwing"); }
    void readFromXML(qtXmlSettings&) override { }
    void writeToXML(qtXmlSettings&) override { }
    QWidget* getControlWidget() override { return new QLabel(QStringLiteral("nothing to set")); }
    bool run(SorelProject*) override
    {
        fail();
        // Reached only if fail() returns, which neither of the functions given below does.
        return true;
    }

private:
    std::function<void()> fail;
};

// Acts on the export dialog once its modal loop runs; polls because exec() blocks the caller.
void whenDialogShows(std::function<void(ExportDialog*)> act)
{
    auto* timer = new QTimer;
    // Shared, because the count must outlast this function and carry over from one tick to the
    // next.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act]() {
        auto* dialog = qobject_cast<ExportDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            // Gives up after about ten seconds, 2000 ticks of 5 ms, and removes the timer.
            if (++*tries > 2000)
                timer->deleteLater();
            return;
        }
        // Stopped before acting, so that a further tick cannot act twice if act() lets events run.
        // What act captures by reference must live until the dialog has closed.
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start(5);
}

SorelProject* fakeProject()
{
    // Static, so each call returns the same address and pointers can be compared.
    static int marker;
    return reinterpret_cast<SorelProject*>(&marker); // only passed on, never used
}

} // namespace

TEST(Exporter, BaseSupportsThreeModes)
{
    QObject parent;
    TestExporter exporter(&parent, fakeProject(), Exporter::Mode2D);
    // 7 is 1 + 2 + 4, three mode flags; 2D is the 1 checked below.
    EXPECT_EQ(exporter.supportedMappingModes(), 7);
    EXPECT_EQ(exporter.parent(), &parent);
    EXPECT_EQ(exporter.project, fakeProject());
    EXPECT_EQ(exporter.mode, 1);
}

TEST(Exporter, CancelKeepsEditedSettingsAndExportsNothing)
{
    TestExporter exporter(nullptr, fakeProject(), Exporter::Mode2D);
    QString title;
    whenDialogShows([&](ExportDialog* dialog) {
        title = dialog->windowTitle();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("le_name"));
        if (!edit) {
            ADD_FAILURE() << "no editor in the dialog";
            // Closes the dialog even on failure, because runWithDialog() would otherwise keep
            // waiting.
            dialog->reject();
            return;
        }
        // With the old text selected, typing replaces it instead of adding to "initial".
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("changed"));
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    exporter.runWithDialog(fakeProject());
    // "Export " followed by the display name, which itself ends in "Export".
    EXPECT_EQ(title, QStringLiteral("Export Test Export"));
    // The line edit writes to the exporter with each key, so Cancel stops the export but does not
    // take the change back.
    EXPECT_EQ(exporter.name, QStringLiteral("changed"));
    EXPECT_EQ(exporter.runs, 0);
    EXPECT_TRUE(exporter.controlWidget.isNull());
}

TEST(Exporter, EscapeAndClosingCancelToo)
{
    // Neither way touches a button, yet both must count as a refusal.
    const std::function<void(ExportDialog*)> ways[] = {
        [](ExportDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); },
        [](ExportDialog* dialog) { dialog->close(); },
    };
    for (const auto& way : ways) {
        TestExporter exporter(nullptr, fakeProject(), Exporter::Mode2D);
        whenDialogShows(way);
        exporter.runWithDialog(fakeProject());
        EXPECT_EQ(exporter.runs, 0);
    }
}

TEST(Exporter, OkRunsBehindABusyIndicator)
{
    TestExporter exporter(nullptr, nullptr, Exporter::ModeNone);
    bool editorAboveButtons = false;
    whenDialogShows([&](ExportDialog* dialog) {
        auto* layout = qobject_cast<QVBoxLayout*>(dialog->layout());
        // The layout must hold exactly two items, the editor first and the button box second. The
        // layout pointer is tested first, so another kind of layout gives false instead of a
        // crash.
        editorAboveButtons = layout && layout->count() == 2
            && layout->itemAt(0)->widget() == exporter.controlWidget
            && qobject_cast<QDialogButtonBox*>(layout->itemAt(1)->widget());
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    exporter.runWithDialog(fakeProject());
    EXPECT_TRUE(editorAboveButtons);
    EXPECT_EQ(exporter.runs, 1);
    EXPECT_EQ(exporter.runProject, fakeProject()); // the argument, not the exporter's own field
    EXPECT_EQ(exporter.progressLabel, QStringLiteral("Exporting Test Export"));
    EXPECT_EQ(exporter.progressModality, Qt::WindowModal);
    // Minimum and maximum both 0 make QProgressDialog show a busy bar without a percentage.
    EXPECT_EQ(exporter.progressRange, std::make_pair(0, 0));
    EXPECT_FALSE(exporter.progressHasButton);
    EXPECT_TRUE(exporter.controlWidget.isNull()); // went with the dialog
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w)) << "progress dialog left behind";
        EXPECT_FALSE(qobject_cast<ExportDialog*>(w)) << "export dialog left behind";
    }
}

TEST(Exporter, RefusedModeShowsTheLabelAndOkStillRuns)
{
    TestExporter exporter(nullptr, fakeProject(), Exporter::Mode3D);
    QString label;
    whenDialogShows([&](ExportDialog* dialog) {
        auto* layout = dialog->layout();
        if (auto* shown = qobject_cast<QLabel*>(layout->itemAt(0)->widget()))
            label = shown->text();
        // OK stays usable although there is nothing to set, and refusing the mode is left to
        // run().
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    exporter.runWithDialog(fakeProject());
    EXPECT_EQ(label, QStringLiteral("3D mode not supported."));
    EXPECT_EQ(exporter.runs, 1);
}

TEST(Exporter, AThrowingRunEndsAsAFailedExportNamingTheExporterAndItsReason)
{
    const struct
    {
        const char* thrown;
        std::function<void()> fail;
        QString warning;
    } cases[] = {
        { "std::exception", [] { throw std::runtime_error("no generator for this mapping"); },
            QStringLiteral("Throwing Export: the export failed: no generator for this mapping") },
        { "anything else", [] { throw 42; },
            QStringLiteral("Throwing Export: the export failed: an unknown exception") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thrown);
        ThrowingExporter exporter(c.fail);
        // Made before the run, so the warning logged during it is caught.
        const MessageCatcher messages;
        Exporter::DialogRun outcome;
        const bool shown = withModalDialog([&] { outcome = exporter.runWithDialog(fakeProject()); },
            [](QDialog& dialog) {
                // Runs inside the modal loop; the last function picks out the export dialog, so no
                // other dialog gets the click.
                dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            },
            [](QDialog& dialog) { return qobject_cast<ExportDialog*>(&dialog) != nullptr; });
        ASSERT_TRUE(shown);
        // Accepted and exported are separate answers: the user pressed OK, but the export did not
        // succeed.
        EXPECT_TRUE(outcome.accepted);
        EXPECT_FALSE(outcome.exported);
        EXPECT_EQ(outcome.warning, c.warning);
        EXPECT_TRUE(messages.contains("sorel.exporters", c.warning))
            << messages.messages().join('\n').toStdString();
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible()) << "progress dialog left open";
    }
    // The program goes on: its event loop still turns.
    bool turned = false;
    // A zero timer fires only when events are processed, so the flag shows that the loop still
    // works after both exceptions.
    QTimer::singleShot(0, [&] { turned = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(turned);
}

#include "test_Exporter.moc"
