/*
 * Holds the application-wide helpers behind menu commands: the about box, the manual, the skin,
 * the language and full screen. The skin and language functions change nothing in the running
 * program; they show the caller's restart text and then store the choice in QSettings, to be read
 * elsewhere.
 */
#include "Appearance.h"

#include "core/project/UserPrompt.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>

#ifndef SOREL_MANUAL_URL
#error "SOREL_MANUAL_URL is set by ui/mainwindow/CMakeLists.txt"
#endif

namespace {

const char* const kMaker = "Orvanta";

// Clang must be tested first, because it also defines __GNUC__ and, on Windows, can define
// _MSC_VER.
QString compilerName()
{
#if defined(__clang__)
    return QStringLiteral("Clang ") + QStringLiteral(__clang_version__);
#elif defined(__GNUC__)
    return QStringLiteral("GCC ") + QStringLiteral(__VERSION__);
#elif defined(_MSC_VER)
    return QStringLiteral("MSVC ") + QString::number(_MSC_VER);
#else
    return QStringLiteral("an unknown compiler");
#endif
}

void restartNotice(const QString& text)
{
    UserPrompt::ask(UserPrompt::Icon::Information,
        QCoreApplication::translate("Appearance", "Restart Required"), text, UserPrompt::Ok, UserPrompt::Ok);
}

} // namespace

void AboutDialog()
{
    const QString application = QCoreApplication::applicationName();
    const QString title = QCoreApplication::translate("Appearance", "About") + QLatin1Char(' ')
        + QLatin1String(kMaker) + QLatin1Char(' ') + application;
    // QT_VERSION_STR is fixed at compile time, while qVersion() asks the loaded library, so the
    // two can differ.
    const QString build
        = QCoreApplication::translate("Appearance", "Built with Qt %1 (running on Qt %2) by %3 for %4.")
              .arg(QLatin1String(QT_VERSION_STR), QLatin1String(qVersion()), compilerName(),
                  QSysInfo::buildAbi());
    // The inserted texts are escaped because the template is HTML. Passing them in one arg() call
    // keeps a percent sign and digit inside one of them from being taken for a placeholder.
    const QString text
        = QStringLiteral("<p><img src=\":/images/company_small\"/></p>"
                         "<h3>%1</h3><p>%2 %3</p><p>%4</p><p>%5</p>")
              .arg(application.toHtmlEscaped(),
                  QCoreApplication::translate("Appearance", "Version").toHtmlEscaped(),
                  QCoreApplication::applicationVersion().toHtmlEscaped(), build.toHtmlEscaped(),
                  QCoreApplication::translate("Appearance", "Copyright %1. All rights reserved.")
                      .arg(QLatin1String(kMaker))
                      .toHtmlEscaped());
    UserPrompt::ask(UserPrompt::Icon::Information, title, text, UserPrompt::Ok, UserPrompt::Ok);
}

// The user has already been told when this returns false. True means only that the desktop
// accepted the request, not that the page was displayed.
bool help(const QString& manualUrl)
{
    if (QDesktopServices::openUrl(QUrl(manualUrl)))
        return true;
    UserPrompt::ask(UserPrompt::Icon::Warning, QCoreApplication::translate("Appearance", "Help"),
        QCoreApplication::translate("Appearance", "Help file not found.\n\n") + manualUrl, UserPrompt::Ok,
        UserPrompt::Ok);
    return false;
}

QString manualAddress()
{
    return QStringLiteral(SOREL_MANUAL_URL);
}

void setDarkSkin(const QString& restartText)
{
    restartNotice(restartText);
    // 1 stands for the dark skin and 0 for the bright one, under the same key.
    QSettings().setValue(QStringLiteral("style"), 1);
}

void setBrightSkin(const QString& restartText)
{
    restartNotice(restartText);
    QSettings().setValue(QStringLiteral("style"), 0);
}

void setLanguage(const QString& code, const QString& restartText)
{
    restartNotice(restartText);
    QSettings settings;
    // An empty code removes the key instead of storing an empty text, so a later read falls back
    // to its default.
    if (code.isEmpty())
        settings.remove(QStringLiteral("locale"));
    else
        settings.setValue(QStringLiteral("locale"), code);
}

void toggleFullScreenMode(QWidget* window)
{
    if (!window)
        return;
    // Flips only the full-screen bit, so a maximised window is maximised again after leaving full
    // screen.
    window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
}
