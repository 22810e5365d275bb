#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

int main(int argc, char** argv)
{
    // The program's images live in the static library, which drops resources nobody names.
    Q_INIT_RESOURCE(kestrel);
    // The channel widgets' pictures.
    Q_INIT_RESOURCE(channel);
    // The clipping editor's tool icons.
    Q_INIT_RESOURCE(clipping);
    // The 2D program's images.
    Q_INIT_RESOURCE(plover);
    // Widgets need a platform even on machines without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
