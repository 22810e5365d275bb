/*
 * Checks the theme, language, help, about and full-screen functions by what they ask, store and
 * show. Each fixture test runs in its own settings folder. Boxes do not open: recordBoxes answers
 * them with OK and keeps each request with the value a watched setting had at that moment, which
 * is how the tests prove that a notice comes before the write it announces.
 */
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "ui/mainwindow/Appearance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

namespace {

const QString kThemeText = QStringLiteral("The theme switch will take effect after restart of application.");
const QString kPloverThemeText = QStringLiteral("The theme switch will take effect after restart of Plover.");
const QString kLanguageText
    = QStringLiteral("The language switch will take effect after restart of the application.");

// Every box asked, with the value of one setting at the moment the box came up.
struct Asked
{
    // The request is kept as the function under test passed it, so title, text, icon and buttons
    // can be compared after the action has returned.
    UserPrompt::Request request;
    QVariant settingThen;
};

class AppearanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        isolateSettings(folder);
    }
    void TearDown() override { QDir(folder).removeRecursively(); }

    // Runs `action` with a handler that records every box and answers OK.
    std::vector<Asked> recordBoxes(const QString& watchedKey, const std::function<void()>& action)
    {
        std::vector<Asked> asked;
        // The handler holds only for this scope, so boxes raised after recordBoxes returns are not
        // recorded here. It captures the local vector by reference, which is fine because the
        // action runs to its end before the vector is returned.
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
            // A new QSettings reads the value while the action is still waiting for its answer. An
            // empty key means that the caller watches no setting, and an invalid QVariant is
            // stored.
            asked.push_back({ request, watchedKey.isEmpty() ? QVariant() : QSettings().value(watchedKey) });
            return UserPrompt::Ok;
        });
        action();
        return asked;
    }

    QString folder;
};

// QDesktopServices calls its handler by slot name, so the receiver needs Q_OBJECT and a slot that
// takes a QUrl. As the class lives in a source file, the moc output has to be included at the end.
class UrlReceiver : public QObject
{
    Q_OBJECT

public slots:
    void openManual(const QUrl& url) { opened.push_back(url); }

public:
    std::vector<QUrl> opened;
};

} // namespace

TEST_F(AppearanceTest, SkinShowsTheRestartNoticeThenStoresStyle)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> choose;
        QString text;
        QVariant before; // invalid: not stored yet
        int after;
    };
    // Each row gives the value stored beforehand and the one expected afterwards. The second row
    // starts at 1 and ends at 1, so only the recorded box shows that choosing the current theme
    // again still notifies.
    const Case cases[] = {
        { "dark on a fresh installation", setDarkSkin, kThemeText, QVariant(), 1 },
        { "dark on dark still notifies and rewrites", setDarkSkin, kThemeText, 1, 1 },
        { "bright", setBrightSkin, kThemeText, 1, 0 },
        { "bright with the 2D program's text", setBrightSkin, kPloverThemeText, QVariant(), 0 },
        { "dark after bright", setDarkSkin, kPloverThemeText, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is removed first because the row before has left its own value. Without this, a
        // row that stands for a fresh installation would start with a stored style.
        QSettings().remove(QStringLiteral("style"));
        if (c.before.isValid())
            QSettings().setValue(QStringLiteral("style"), c.before);
        const auto asked = recordBoxes(QStringLiteral("style"), [&] { c.choose(c.text); });
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].request.icon, UserPrompt::Icon::Information);
        EXPECT_EQ(asked[0].request.title, QStringLiteral("Restart Required"));
        EXPECT_EQ(asked[0].request.text, c.text);
        EXPECT_EQ(asked[0].request.buttons, int(UserPrompt::Ok));
        EXPECT_EQ(asked[0].settingThen, c.before) << "the notice comes before the write";
        EXPECT_EQ(QSettings().value(QStringLiteral("style")), QVariant(c.after));
    }
}

TEST_F(AppearanceTest, LanguageIsStoredOrRemoved)
{
    struct Step
    {
        QString code;
        QVariant locale; // invalid: the key is absent afterwards
    };
    // "System Language" clears, a following "English" writes again.
    const Step steps[]
        = { { "de", "de" }, { "", QVariant() }, { "", QVariant() }, { "en", "en" }, { "zh", "zh" } };
    // The steps build on one another. "de" is stored, the first empty code removes it, and the
    // second empty code meets an absent key yet still shows one box; "en" then writes the key
    // anew.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code.toStdString());
        const QVariant before = QSettings().value(QStringLiteral("locale"));
        const auto asked
            = recordBoxes(QStringLiteral("locale"), [&] { setLanguage(step.code, kLanguageText); });
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].request.icon, UserPrompt::Icon::Information);
        EXPECT_EQ(asked[0].request.title, QStringLiteral("Restart Required"));
        EXPECT_EQ(asked[0].request.text, kLanguageText);
        EXPECT_EQ(asked[0].settingThen, before);
        QSettings settings;
        // The test for the key's presence tells a removed locale from one stored as an empty
        // string, which the value alone might not.
        EXPECT_EQ(settings.contains(QStringLiteral("locale")), step.locale.isValid());
        EXPECT_EQ(settings.value(QStringLiteral("locale")), step.locale);
    }
}

TEST_F(AppearanceTest, HelpOpensTheAddressOrWarns)
{
    UrlReceiver receiver;
    // The made-up scheme sends the address to the receiver instead of a browser. The handler is
    // removed straight after the first call, so that the last part of the test can use the same
    // address with nobody registered for it.
    QDesktopServices::setUrlHandler(QStringLiteral("sorelmanual"), &receiver, "openManual");
    const QString address = QStringLiteral("sorelmanual://manuals/kestrel/index.html#start");
    auto asked = recordBoxes(QString(), [&] { EXPECT_TRUE(help(address)); });
    QDesktopServices::unsetUrlHandler(QStringLiteral("sorelmanual"));
    EXPECT_TRUE(asked.empty()) << "an opened manual shows no box";
    ASSERT_EQ(receiver.opened.size(), 1u);
    EXPECT_EQ(receiver.opened[0], QUrl(address));

    // An address that is no URL fails on every platform.
    const QString broken = QStringLiteral("http://[::1");
    asked = recordBoxes(QString(), [&] { EXPECT_FALSE(help(broken)); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].request.icon, UserPrompt::Icon::Warning);
    EXPECT_EQ(asked[0].request.title, QStringLiteral("Help"));
    EXPECT_EQ(asked[0].request.text, QStringLiteral("Help file not found.\n\nhttp://[::1"));
    EXPECT_TRUE(receiver.opened.size() == 1u);

    // With the handler gone the desktop is asked; the offscreen platform opens nothing.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        GTEST_SKIP() << "another platform might really open the address";
    MessageCatcher quiet;
    asked = recordBoxes(QString(), [&] { EXPECT_FALSE(help(address)); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].request.text, QStringLiteral("Help file not found.\n\n") + address);
    EXPECT_EQ(receiver.opened.size(), 1u);
}

TEST_F(AppearanceTest, ManualAddressIsAnAbsoluteUrl)
{
    // Strict mode refuses malformed characters that the default tolerant mode would quietly
    // repair, so the address must be well formed as written.
    const QUrl url(manualAddress(), QUrl::StrictMode);
    EXPECT_TRUE(url.isValid()) << manualAddress().toStdString();
    EXPECT_FALSE(url.isRelative());
}

TEST_F(AppearanceTest, AboutNamesMakerApplicationVersionAndLogo)
{
    const QString oldName = QCoreApplication::applicationName();
    const QString oldVersion = QCoreApplication::applicationVersion();
    // The angle brackets would be read as a tag if the name went into the rich text unescaped, and
    // "<DEMO>" would vanish from the box.
    QCoreApplication::setApplicationName(QStringLiteral("Plover <DEMO>"));
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.1 alpha"));
    const auto asked = recordBoxes(QString(), [] { AboutDialog(); });
    // The names belong to the whole process, so they are put back before the first assertion that
    // could leave the test early.
    QCoreApplication::setApplicationName(oldName);
    QCoreApplication::setApplicationVersion(oldVersion);

    ASSERT_EQ(asked.size(), 1u);
    const UserPrompt::Request& about = asked[0].request;
    EXPECT_EQ(about.title, QStringLiteral("About Orvanta Plover <DEMO>"));
    EXPECT_EQ(about.buttons, int(UserPrompt::Ok));
    EXPECT_TRUE(Qt::mightBeRichText(about.text));
    EXPECT_TRUE(about.text.contains(QStringLiteral("<img src=\":/images/company_small\"")));
    EXPECT_FALSE(about.text.contains(QStringLiteral("Plover <DEMO>"))) << "the name is escaped";

    // Rendering the HTML to plain text turns the escapes back into characters, so this checks what
    // the user reads, while the raw text above is checked for being escaped.
    QTextDocument document;
    document.setHtml(about.text);
    const QString shown = document.toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Plover <DEMO>"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("6.0.1 alpha")));
    EXPECT_TRUE(shown.contains(QStringLiteral(QT_VERSION_STR))) << "build information";
}

TEST(Appearance, FullScreenTwiceRestoresTheWindowState)
{
    const Qt::WindowStates starts[] = { Qt::WindowNoState, Qt::WindowMaximized, Qt::WindowMinimized };
    for (Qt::WindowStates start : starts) {
        SCOPED_TRACE(int(start));
        QWidget window;
        window.setWindowState(start);
        window.show();
        // If the platform did not keep the start state, the comparisons below would prove nothing,
        // so the test stops here.
        ASSERT_EQ(window.windowState(), start);
        toggleFullScreenMode(&window);
        // Full screen is added as a flag beside the earlier state. A maximized window goes from 2
        // to 2 | 4 = 6, and the second toggle takes it back to 2.
        EXPECT_EQ(window.windowState(), start | Qt::WindowFullScreen);
        toggleFullScreenMode(&window);
        EXPECT_EQ(window.windowState(), start);
    }
    // A null window must be accepted; the check is that the call returns.
    toggleFullScreenMode(nullptr);
}

#include "test_Appearance.moc"
