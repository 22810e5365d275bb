/*
 * Writes a run log as JSON text: start() opens the file and notes the start moment, and logEvent()
 * then stamps each event with both that moment and the current one. The public fields filePath,
 * append and name are plain inputs; the first two are read only by start(), while name is read
 * anew for each event.
 */
#include "StateFileLogger.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

StateFileLogger::StateFileLogger(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("StateFileLogger"));
}

StateFileLogger::~StateFileLogger()
{
    if (file.isOpen())
        file.close();
}

void StateFileLogger::start()
{
    if (filePath.isEmpty())
        return;
    // QFile must not be renamed while open, so a second start() first closes the earlier log.
    if (file.isOpen())
        file.close();
    file.setFileName(filePath);
    const QFileInfo info(filePath);
    if (info.exists() && info.isFile())
        QFile::remove(filePath);
    const QIODevice::OpenMode mode
        = QIODevice::WriteOnly | QIODevice::Text | (append ? QIODevice::Append : QIODevice::Truncate);
    file.open(mode);
    // Kept for the whole run, so the time since the start can be worked out from any single event.
    startTime = QTime::currentTime();
    startDate = QDate::currentDate();
}

void StateFileLogger::logEvent(QString step, QString command, QString result)
{
    if (!file.isOpen() || !file.isWritable())
        return;
    const QDate date = QDate::currentDate();
    const QTime time = QTime::currentTime();
    // QJsonObject keeps its keys in ascending order, which is the order the log is read in.
    QJsonObject description;
    description.insert(QStringLiteral("command"), command);
    description.insert(QStringLiteral("result"), result);
    description.insert(QStringLiteral("step"), step);
    QJsonObject current;
    current.insert(QStringLiteral("date"), date.toString(Qt::TextDate));
    current.insert(QStringLiteral("time"), time.toString(Qt::TextDate));
    QJsonObject started;
    started.insert(QStringLiteral("date"), startDate.toString(Qt::TextDate));
    started.insert(QStringLiteral("time"), startTime.toString(Qt::TextDate));
    QJsonObject event;
    event.insert(QStringLiteral("Description"), description);
    event.insert(QStringLiteral("current_time"), current);
    event.insert(QStringLiteral("logger Name"), name);
    event.insert(QStringLiteral("start_time"), started);

    QTextStream stream(&file);
    // Without this the stream would encode in the system's locale, and JSON has to be UTF-8.
    stream.setCodec("UTF-8");
    // Indented JSON already ends in a line break, so this extra one makes the empty line between
    // events.
    stream << QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Indented)) << '\n';
    stream.flush();
}
