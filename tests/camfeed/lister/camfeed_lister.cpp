// Lists the cameras Qt Multimedia finds, one "device name|description" per line on standard output.
#include <QCameraInfo>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    for (const QCameraInfo& info : QCameraInfo::availableCameras())
        out << info.deviceName() << '|' << info.description() << '\n';
    return 0;
}
