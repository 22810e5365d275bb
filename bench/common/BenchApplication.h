#pragma once

#include <QApplication>

// A project's clip scenes want a widget application; the benchmarks' shared main makes none. Header
// only: each benchmark program that builds a project includes it.
inline void benchApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = { name, nullptr };
    if (!QApplication::instance()) {
        // A platform already chosen (CTest and xvfb-run choose xcb) is kept: GL needs a real display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}
