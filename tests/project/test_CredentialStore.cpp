/*
 * Checks that passwords can still be written, read and removed when no keychain can be reached.
 * The session bus address is pointed at a missing socket before the store is first used, and put
 * back at the end.
 */
#include "core/project/CredentialStore.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

// A machine without a keychain service (no session bus here) keeps passwords for the running program
// only and says so once.
TEST(CredentialStore, WithoutAKeychainServiceTheProgramKeepsThePassword)
{
    // qgetenv gives a null array for an unset variable, which lets the end of the test unset it
    // again instead of leaving it empty.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/sorel-bus");
    CredentialStore::setKeychainEnabled(true);
    MessageCatcher catcher;
    const QString key = QStringLiteral("/projects/a b/hall.kbp");
    CredentialStore::write(key, QStringLiteral("NetIO"), QStringLiteral("p@ss/#1"));
    CredentialStore::write(key, QStringLiteral("Aviosys"), QStringLiteral("other"));
    QString password;
    EXPECT_TRUE(CredentialStore::read(key, QStringLiteral("NetIO"), password));
    EXPECT_EQ(password, QStringLiteral("p@ss/#1"));
    EXPECT_FALSE(
        CredentialStore::read(QStringLiteral("/projects/other.kbp"), QStringLiteral("NetIO"), password));
    // A read that finds nothing leaves the caller's string as it was.
    EXPECT_EQ(password, QStringLiteral("p@ss/#1"));
    CredentialStore::remove(key, QStringLiteral("NetIO"));
    EXPECT_FALSE(CredentialStore::read(key, QStringLiteral("NetIO"), password));
    EXPECT_TRUE(CredentialStore::read(key, QStringLiteral("Aviosys"), password));
    EXPECT_EQ(password, QStringLiteral("other"));
    // Two writes went to the store, yet the warning is logged once.
    EXPECT_EQ(catcher.count(QStringLiteral("will not be remembered")), 1);
    EXPECT_FALSE(catcher.contains(QStringLiteral("p@ss")));
    CredentialStore::setKeychainEnabled(true);
    if (bus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}
