#include "apps/plover/widgets/MainwindowPlover.h"
#include "core/geometry/ParallelFor.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"
#include "ui/mainwindow/Q_DebugStream.h"

#include <QApplication>
#include <QBitmap>
#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QSplashScreen>
#include <QSurfaceFormat>
#include <QTranslator>

#include <memory>

int main(int argc, char* argv[])
{
    // The program's images live in the static library, which drops resources nobody names.
    Q_INIT_RESOURCE(plover);
    // The channel widgets' pictures.
    Q_INIT_RESOURCE(channel);
    // The clipping editor's tool icons.
    Q_INIT_RESOURCE(clipping);
    // The About box's logo.
    Q_INIT_RESOURCE(appearance);

    // No console dock here: every Qt message is a line on standard output.
    qInstallMessageHandler(Q_DebugStream::myMessageOutput);

    QApplication app(argc, argv);
    math::sizeGlobalPoolToUsableCores();
    // Before anything reads the settings store: it is addressed by these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvanta.com"));
    QCoreApplication::setApplicationName(QLatin1String(MainwindowPlover::kApplicationName));
    QCoreApplication::setApplicationVersion(QLatin1String(MainwindowPlover::kApplicationVersion));
    QApplication::setStyle(QStringLiteral("fusion"));
    // A projector's clipping window closes with one OK here; the main program's saves its mask.
    ClippingEditorWindow::setFlavour(ClippingEditorWindow::Flavour::Ploverbay);

    // Multisampling for the 3D view; it must be the default before any GL widget exists.
    QSurfaceFormat format;
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);

    const QSettings settings;
    const QString locale = settings.value(QStringLiteral("locale"), QLocale::system().name()).toString();
    QTranslator translator;
    // A missing translation leaves the built-in English texts.
    translator.load(QStringLiteral("translations/Ploverbay_") + locale);
    QCoreApplication::installTranslator(&translator);

    const QPixmap splashImage(QStringLiteral(":/images/splash_plover"));
    auto splash = std::make_unique<QSplashScreen>(splashImage, Qt::WindowStaysOnTopHint);
    if (!splashImage.isNull())
        splash->setMask(splashImage.mask());
    splash->show();
    QCoreApplication::processEvents();

    MainwindowPlover window;
    splash->finish(&window);
    splash.reset();
    window.show();

    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    return app.exec();
}
