#ifndef SOREL_TEST_WITHOUT_LIBRARY
#include "core/geometry/ParallelFor.h"
#endif

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QtGlobal>

namespace {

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
    return RUN_ALL_TESTS();
}
