#ifndef SOREL_TEST_WITHOUT_LIBRARY
#include "core/geometry/ParallelFor.h"
#endif

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <iostream>

namespace {

// A widget renamed in a form leaves its on_<name>_<signal> slot unconnected, and Qt says so only in a
// warning: it fails the test that caused it, or the whole run when no test was running.
class DisconnectedSlots : public ::testing::EmptyTestEventListener
{
public:
    DisconnectedSlots() { install(); }
    static bool seenOutsideTests() { return outsideTests; }

private:
    // Again before each test: a main window puts back Qt's own handler when it goes.
    void OnTestStart(const ::testing::TestInfo&) override { install(); }

    static void install()
    {
        const QtMessageHandler was = qInstallMessageHandler(&DisconnectedSlots::handle);
        if (was != &DisconnectedSlots::handle)
            previous = was;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && message.contains(QLatin1String("QMetaObject::connectSlotsByName"))) {
            if (::testing::UnitTest::GetInstance()->current_test_info())
                ADD_FAILURE() << "an auto-connected slot found nothing: " << message.toStdString();
            else
                outsideTests = true;
        }
        // Qt hands back its default handler, never null, when no other was installed.
        if (previous)
            previous(type, context, message);
    }

    static inline QtMessageHandler previous = nullptr;
    static inline std::atomic<bool> outsideTests { false };
};

// The tests of a program run in one process. An unattended run ends with QCoreApplication::exit, which
// leaves every event loop started later (a dialog's exec, a wait) returning at once; one turn of the
// application's own loop clears that before the next test.
class ClearApplicationExit : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

} // namespace

int main(int argc, char** argv)
{
#ifndef SOREL_TEST_WITHOUT_LIBRARY
    // The program's images live in the static library, which drops resources nobody names.
    Q_INIT_RESOURCE(kestrel);
    // The channel widgets' pictures.
    Q_INIT_RESOURCE(channel);
    // The clipping editor's tool icons.
    Q_INIT_RESOURCE(clipping);
    // The 2D program's images.
    Q_INIT_RESOURCE(plover);
    // The About box's logo.
    Q_INIT_RESOURCE(appearance);
#endif
    // Widgets need a platform even on machines without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
#ifndef SOREL_TEST_WITHOUT_LIBRARY
    math::sizeGlobalPoolToUsableCores();
#endif
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearApplicationExit);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DisconnectedSlots);
    const int failed = RUN_ALL_TESTS();
    if (DisconnectedSlots::seenOutsideTests()) {
        std::cerr << "An auto-connected slot found nothing outside a test (QMetaObject::connectSlotsByName)."
                  << std::endl;
        return 1;
    }
    return failed;
}
