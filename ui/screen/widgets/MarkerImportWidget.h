#pragma once

#include "core/database/TcontrolPoint.h"

#include <QString>
#include <QWidget>

#include <vector>

// The reference-marker panel: the surveyed reference points of the project, read from survey files
// and written back as a semicolon text file.
class MarkerImportWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MarkerImportWidget(QWidget* parent = nullptr);
    ~MarkerImportWidget() override;

    // One UTF-8 line per point: name and code run together, then x, y and z with four decimals, all
    // separated by ";". An existing file is replaced only once the new one is complete; false, with the
    // log line "Failed to open file for writing." when the file cannot be opened.
    static bool exportPasspointsTXT(QString fileName, std::vector<TcontrolPoint> points);
};
