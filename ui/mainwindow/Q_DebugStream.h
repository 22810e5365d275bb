#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <ostream>
#include <streambuf>

class QPlainTextEdit;

// Takes the place of a stream's buffer (standard output in the program) and shows what is written as
// text in a console widget; every byte also still reaches the stream's previous buffer, so the real
// standard output keeps the whole log. The stream gets its previous buffer back when this is destroyed.
//
// Any thread may write. Text is collected and shown once per turn of the console's event loop through
// the two signals, which the owner connects as appendText -> QPlainTextEdit::appendPlainText and
// insertText -> QPlainTextEdit::insertPlainText. They are emitted on the console's thread only, with
// coalesced text: insertText with what continues the current paragraph, then appendText with every
// paragraph begun since, each starting with one blank. The console ends up with the same document as
// if each write had been its own edit: a line end written as one character starts a new paragraph
// holding a blank; a line end inside a written run breaks the paragraph as it is. Inserted text goes
// to the end of the document: the console's cursor is put back there first if it was moved.
class Q_DebugStream : public QObject, public std::basic_streambuf<char>
{
    Q_OBJECT

public:
    // `console` may be null; when given, the object moves to the console's thread, where the signals are
    // emitted. Neither the stream nor the console is owned.
    Q_DebugStream(std::ostream& stream, QPlainTextEdit* console);
    // Shows what is still pending (when destroyed on the console's thread). No other thread may be
    // writing to the stream meanwhile.
    ~Q_DebugStream() override;

    Q_DebugStream(const Q_DebugStream&) = delete;
    Q_DebugStream& operator=(const Q_DebugStream&) = delete;

    // The process's Qt message handler: each message as one line on standard output, no prefix, cut at
    // its first NUL. Whole lines from concurrent threads; a message emitted on the thread that is
    // writing one, or while the console shows new text, is dropped.
    static void myMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);

signals:
    void appendText(const QString& text);
    void insertText(const QString& text);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Flushes the previous buffer, so a flush of the stream reaches the real standard output.
    int sync() override;

private:
    void addText(const QString& text);
    void startParagraph();
    void scheduleDelivery();
    void deliverPending();

    std::ostream& stream;
    std::streambuf* previousBuffer;
    // Guarded: the program never destroys this object, but the console goes with the window.
    QPointer<QPlainTextEdit> console;

    // Guards the pending text, the delivery flag and the writes to the previous buffer.
    QMutex pendingMutex;
    // What continues the console's current paragraph.
    QString pendingInsert;
    // The paragraphs begun since the last delivery, each led by a blank and separated by U+2029; empty
    // when none was begun.
    QString pendingParagraphs;
    bool deliveryScheduled = false;
};
