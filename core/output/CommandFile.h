#pragma once

#include <QString>

// A local command file run on a projector's activation or deactivation.
class CommandFile
{
public:
    // Runs the file as a program, without a shell, so that nothing in its path is read as shell
    // syntax, and waits until it ends; its exit status is not examined. Nothing for an empty path or
    // one that names no file; a program that cannot start is warned of.
    static void run(const QString& path);
};
