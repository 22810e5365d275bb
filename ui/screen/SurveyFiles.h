#pragma once

#include "core/database/TcontrolPoint.h"

#include <QString>

#include <string>
#include <vector>

// Readers of the survey point files the reference-marker panel imports: the Leica Disto 3D CSV
// export, the Leica Nova point list, plain text or CSV lists, Excel workbooks and DST360 CSV files.
// Every coordinate is the file's number times `scale` (1000 turns metres into the project's
// millimetres); points come with `newPoint` false. A file is read whole or not at all: one that
// cannot be opened, is no text (a NUL byte), has an overlong line or is no readable workbook yields
// no points and the reason in `problem`.
class SurveyFiles
{
public:
    struct Result
    {
        std::vector<TcontrolPoint> points; // in the order the panel appends them
        QString problem; // empty when the file was read
        // DST360 only: reading stopped at the first data line whose field count differs from the
        // header's; the points before it are kept.
        bool mismatch = false;
    };

    static Result readDisto3d(const QString& file, double scale);
    static Result readNova(const QString& file, double scale);
    static Result readText(const QString& file, double scale);
    static Result readXlsx(const QString& file, double scale);
    static Result readDst360(const QString& file, double scale);

    // A point id ("P12"): the text before its first digit is the name (local 8-bit text), the
    // rest the code, 0 when it is no unsigned number ("12a"); an id without digits is all name.
    static void splitPointId(const QString& id, std::string& name, int& code);

    // Lines longer than this are refused: no survey line comes near it, a binary file soon does.
    static constexpr int maxLineBytes = 65536;
};
