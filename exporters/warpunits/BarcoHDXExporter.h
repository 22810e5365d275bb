#pragma once

#include "exporters/warpunits/BarcoExporter.h"

// Barco HDX projectors: a warp-map text file per projector, uploaded by FTP with a configured login,
// and the four soft-edge widths measured from the blend mask, set over TCP port 43680. The login's
// password lives in the credential store under the project file and the kind "BarcoHDX", never in
// the project file or a log.
class BarcoHDXExporter : public BarcoExporter
{
    Q_OBJECT

public:
    BarcoHDXExporter(QObject* parent, SorelProject* project, int mode);

    QString getDisplayName() const override { return QStringLiteral("Barco HDX"); }
    QString getTypeName() const override { return QStringLiteral("BarcoHDX"); }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False when a warp map was not written or a unit was not reached or did not take a file or
    // command; each unit is served on its own, so one failure leaves the others untouched.
    bool run(SorelProject* project) override;
    bool generateWarping(SorelProject* project, int projectorNumber,
        std::vector<amath::Avec2<double>>& mapped, std::vector<amath::Avec2<double>>& grid) override;
    cv::Mat generateBlending(SorelProject* project, int projectorNumber, int width, int height) override;

    // The warp-map text: header lines, then x TAB y in projector pixels with one decimal.
    static QByteArray warpMap(
        const std::vector<amath::Avec2<double>>& mapped, int columns, int rows, int resX, int resY);
    // Widths of the ramps at the top, bottom, left and right edges: pixels before the first full one.
    struct Ramps
    {
        int top = 0, bottom = 0, left = 0, right = 0;
    };
    Ramps measureRamps(SorelProject* project, int projectorNumber);

    QString getFtpUser() const { return ftpUser; }
    void setFtpUser(const QString& user);
    QString getFtpPassword() const { return ftpPassword; }
    void setFtpPassword(const QString& password);

    int hdxPort = 43680;

signals:
    void valueChanged();

private:
    QString credentialKey() const;

    QString ftpUser;
    QString ftpPassword;
};
