#pragma once

#include <QDate>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTime>

// The run log of one automatic run: one indented JSON object per event, each followed by an empty line,
// so every object is a document of its own and the file as a whole is none. start() replaces the log
// of the previous run; events before it, or with a file that could not be opened, are dropped
// silently. Flushed after every event, so an abrupt end keeps what was logged. GUI thread only.
class StateFileLogger : public QObject
{
    Q_OBJECT

public:
    explicit StateFileLogger(QObject* parent = nullptr);
    ~StateFileLogger() override;

    void start();

    QString name;
    QTime startTime;
    QDate startDate;
    QFile file;
    QString filePath;
    bool append = false;

public slots:
    void logEvent(QString step, QString command, QString result);
};
