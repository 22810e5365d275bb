#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>

// A language in which every text of one context is marked "<text>", so a text left untranslated
// shows.
class MarkingTranslator : public QTranslator
{
public:
    explicit MarkingTranslator(const char* context_)
        : context(context_)
    {
    }
    bool isEmpty() const override { return false; }
    QString translate(const char* c, const char* source, const char* = nullptr, int = -1) const override
    {
        return qstrcmp(c, context) == 0 ? QStringLiteral("<%1>").arg(QString::fromUtf8(source)) : QString();
    }

private:
    const char* context;
};

// Switches the application to the marking language of `context` and back again: what `texts` reads must
// be `english` marked, then `english` once more.
inline void checkFollowsTheLanguage(
    const char* context, const std::function<QStringList()>& texts, const QStringList& english)
{
    MarkingTranslator marked(context);
    ASSERT_TRUE(QCoreApplication::installTranslator(&marked));
    QCoreApplication::processEvents();
    QStringList translated;
    for (const QString& text : english)
        translated << QStringLiteral("<%1>").arg(text);
    EXPECT_EQ(texts(), translated);
    QCoreApplication::removeTranslator(&marked);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(), english);
}
