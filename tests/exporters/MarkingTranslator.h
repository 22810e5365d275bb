#pragma once

#include <QString>
#include <QTranslator>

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
