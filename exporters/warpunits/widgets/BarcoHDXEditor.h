#pragma once

#include "exporters/warpunits/widgets/BarcoEditor.h"

class BarcoHDXExporter;

// The Barco HDX exporter's settings: the Barco form without the BLA box, and the FTP login. The
// password field hides its input.
class BarcoHDXEditor : public BarcoEditor
{
    Q_OBJECT

public:
    BarcoHDXEditor(BarcoHDXExporter* exporter, QWidget* parent);

public slots:
    void updateUI() override;
    void updateExporter() override;

private:
    BarcoHDXExporter* hdx;
    QLineEdit* le_ftp_user;
    QLineEdit* le_ftp_password;
};
