#include "ui/mainwindow/widgets/MainWindowKestrel.h"

#include "core/geometry/ParallelFor.h"
#include "core/project/CaughtException.h"
#include "core/project/Logging.h"

#include <QApplication>
#include <QBitmap>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QSplashScreen>
#include <QSurfaceFormat>
#include <QTimer>
#include <QTranslator>

#include <exception>
#include <iostream>
#include <optional>

namespace {

void printUsage()
{
    qWarning("usage of Kestrel tool");
    qWarning("called with no arguments starts the UI");
    qWarning("called with filename as arguments loads the project");
    qWarning("called with filename and --run starts automatically calculations");
    qWarning("Kestrel.exe --run projectname");
}

// A relative back-end folder is taken beside the program, never from wherever it was started: a
// working folder could otherwise supply the plug-ins the program loads.
QString cameraBackendFolder(const QString& value)
{
    if (value.isEmpty() || QDir::isAbsolutePath(value))
        return value;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(value);
}

// The run option starts the run this long after the event loop starts; SOREL_RUN_DELAY_MS moves it, so
// that a test can let the run end at any point of start-up.
int runDelayMs()
{
    bool valid = false;
    const int delay = qEnvironmentVariableIntValue("SOREL_RUN_DELAY_MS", &valid);
    return valid && delay >= 0 ? delay : 1000;
}

void describeCommandLine(
    QCommandLineParser& parser, const QCommandLineOption& runOption, const QCommandLineOption& serviceOption)
{
    parser.setApplicationDescription(QStringLiteral("Kestrel application."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("project"), QStringLiteral("Project file to load."), QString());
    parser.addOption(runOption);
    parser.addOption(serviceOption);
}

} // namespace

int main(int argc, char* argv[])
{
    // The program's images live in the static library, which drops resources nobody names.
    Q_INIT_RESOURCE(kestrel);
    // The channel widgets' pictures.
    Q_INIT_RESOURCE(channel);
    // The clipping editor's tool icons.
    Q_INIT_RESOURCE(clipping);
    // The About box's logo.
    Q_INIT_RESOURCE(appearance);

    // Before anything reads the settings store: it is addressed by these names.
    QCoreApplication::setOrganizationName(QStringLiteral("orvanta"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvanta.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrel Demo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.1 alpha"));

    const QCommandLineOption runOption(
        QStringList { QStringLiteral("r"), QStringLiteral("run") }, QStringLiteral("Run pipeline."));
    // Service mode has no menu entry, button or shortcut: this option is its only way in.
    const QCommandLineOption serviceOption(QStringLiteral("service"),
        QStringLiteral("Enter service mode: Tools menu, Build Tarvik Project, Import Camera Database, "
                       "camera and position add/remove buttons."));
    QCommandLineParser parser;
    describeCommandLine(parser, runOption, serviceOption);
    {
        // Help and version need no display: they are answered before the widget application exists.
        // Anything else, Qt's own options among them, waits for the full parse below.
        QCommandLineParser early;
        describeCommandLine(early, runOption, serviceOption);
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (early.parse(arguments)) {
            if (early.isSet(QStringLiteral("version")))
                early.showVersion();
            if (early.isSet(QStringLiteral("help"))) {
                // The help names the program from the application's arguments; a core application
                // holds them without a display.
                QCoreApplication helpOnly(argc, argv);
                early.showHelp();
            }
        }
    }

    QApplication app(argc, argv);
    math::sizeGlobalPoolToUsableCores();
    QApplication::setStyle(QStringLiteral("fusion"));
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    const bool run = parser.isSet(runOption);
    const bool service = parser.isSet(serviceOption);

    QSurfaceFormat format;
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);

    const QSettings settings;
    QCoreApplication::addLibraryPath(cameraBackendFolder(
        settings.value(QStringLiteral("cameraBackend"), QStringLiteral("Daheng")).toString()));
    const QString locale = settings.value(QStringLiteral("locale"), QLocale::system().name()).toString();
    QTranslator translator;
    translator.load(QStringLiteral("translations/Kestrelbay_") + locale);
    QCoreApplication::installTranslator(&translator);

    QSplashScreen splash(QPixmap(QStringLiteral(":/images/splash_kestrel")), Qt::WindowStaysOnTopHint);
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Bold);
    font.setPixelSize(9);
    font.setStretch(125);
    splash.setFont(font);
    splash.setMask(splash.pixmap().mask());
    splash.show();
    QCoreApplication::processEvents();
    QTimer::singleShot(1000, &splash, &QWidget::close);
    QCoreApplication::processEvents();

    MainWindowKestrel window;
    // An exit asked for outside the event loop is lost, and start-up processes events while the splash
    // waits for the window: a run that ends there leaves its status here instead.
    std::optional<int> endedRun;
    QObject::connect(&window, &MainWindowKestrel::unattendedRunEnded, &app,
        [&endedRun](int status) { endedRun = status; });
    // Under the run option nothing waits for a click: boxes take their defaults and the run's end
    // ends the program with its status.
    if (run)
        window.setUnattended(true);
    try {
        if (!positional.isEmpty())
            window.loadProject(positional.first());
    } catch (...) {
        sorel::warnCaughtException(lcUi, QStringLiteral("Loading %1").arg(positional.first()));
        printUsage();
        std::cout << "error thrown and caught in main" << std::endl;
    }

    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    splash.finish(&window);
    window.show();
    if (endedRun)
        return *endedRun;
    // Its warning box belongs to the shown window, so it waits for the event loop.
    if (service)
        QTimer::singleShot(0, &window, &MainWindowKestrel::enterServiceMode);
    // Armed last: from here on only the event loop processes events, so the run starts inside it.
    if (run)
        QTimer::singleShot(runDelayMs(), &window, &MainWindowKestrel::on_actionRunPipeline_triggered);
    return app.exec();
}
