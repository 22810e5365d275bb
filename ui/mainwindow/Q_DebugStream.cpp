#include "Q_DebugStream.h"

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QThread>

#include <algorithm>
#include <iostream>
#include <mutex>

namespace {

// Set on a thread while it hands new text to the console. Whatever reacts to the console's change
// there and logs would otherwise feed the console again on every turn without end.
thread_local bool showingText = false;

class ShowingTextScope
{
public:
    ShowingTextScope()
        : outer(showingText)
    {
        showingText = true;
    }
    ~ShowingTextScope() { showingText = outer; }
    ShowingTextScope(const ShowingTextScope&) = delete;
    ShowingTextScope& operator=(const ShowingTextScope&) = delete;

private:
    bool outer;
};

} // namespace

Q_DebugStream::Q_DebugStream(std::ostream& stream, QPlainTextEdit* console)
    : stream(stream)
    , previousBuffer(stream.rdbuf())
    , console(console)
{
    // Deliveries are queued to this object's thread; that must be the one the console lives on.
    if (console && console->thread() != thread())
        moveToThread(console->thread());
    stream.rdbuf(this);
}

Q_DebugStream::~Q_DebugStream()
{
    stream.rdbuf(previousBuffer);
    if (QThread::currentThread() == thread())
        deliverPending();
}

void Q_DebugStream::myMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(context);
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    static QRecursiveMutex recursiveMutex;
#else
    static QMutex recursiveMutex(QMutex::Recursive);
#endif
    static QMutex nonRecursiveMutex;

    std::lock_guard<decltype(recursiveMutex)> serialise(recursiveMutex);
    // Failing to take it means this thread is already inside the handler: the nested message is lost
    // rather than deadlocking or splitting the line being written.
    std::unique_lock<QMutex> reentry(nonRecursiveMutex, std::try_to_lock);
    if (!reentry.owns_lock() || showingText)
        return;

    switch (type) {
    case QtDebugMsg:
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtFatalMsg:
    case QtInfoMsg: {
        QByteArray bytes = message.toLocal8Bit();
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        std::cout.write(bytes.constData(), bytes.size());
        std::cout.put('\n');
        std::cout.flush();
        break;
    }
    default:
        break;
    }
}

Q_DebugStream::int_type Q_DebugStream::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    const QString text = ch == '\n' ? QString() : QString(QChar::fromLatin1(ch));

    QMutexLocker lock(&pendingMutex);
    // Failures of the previous buffer are not ours: failing here would put the stream into a bad
    // state and stop the console too.
    if (previousBuffer)
        previousBuffer->sputc(ch);
    if (ch == '\n')
        startParagraph();
    else
        addText(text);
    scheduleDelivery();
    return c;
}

std::streamsize Q_DebugStream::xsputn(const char* s, std::streamsize n)
{
    if (n <= 0)
        return 0;
    // QString sizes are int; a larger run is taken in chunks (never seen in practice).
    constexpr std::streamsize maxChunk = std::streamsize(1) << 28;
    for (std::streamsize done = 0; done < n;) {
        const std::streamsize chunk = std::min(n - done, maxChunk);
        const QString text = QString::fromUtf8(s + done, int(chunk));

        QMutexLocker lock(&pendingMutex);
        if (previousBuffer)
            previousBuffer->sputn(s + done, chunk);
        addText(text);
        scheduleDelivery();
        done += chunk;
    }
    return n;
}

int Q_DebugStream::sync()
{
    QMutexLocker lock(&pendingMutex);
    if (previousBuffer)
        previousBuffer->pubsync();
    return 0;
}

// The three helpers below run with pendingMutex held.

void Q_DebugStream::addText(const QString& text)
{
    if (text.isEmpty())
        return;
    QString& target = pendingParagraphs.isEmpty() ? pendingInsert : pendingParagraphs;
    // Separate inserts of "\r" and "\n" break the paragraph twice, one insert of "\r\n" only once; a
    // lone CR breaks it exactly as U+2029 does, so this keeps the two writes' outcome.
    if (!target.isEmpty() && target.endsWith(QLatin1Char('\r')) && text.startsWith(QLatin1Char('\n')))
        target[target.size() - 1] = QChar::ParagraphSeparator;
    target += text;
}

void Q_DebugStream::startParagraph()
{
    // The first is left to appendPlainText, which adds no paragraph to an empty document; every later
    // one follows text in the same append.
    if (pendingParagraphs.isEmpty())
        pendingParagraphs = QStringLiteral(" ");
    else
        pendingParagraphs += QStringLiteral("\u2029 ");
}

void Q_DebugStream::scheduleDelivery()
{
    if (deliveryScheduled || (pendingInsert.isEmpty() && pendingParagraphs.isEmpty()))
        return;
    deliveryScheduled = true;
    QMetaObject::invokeMethod(
        this, [this] { deliverPending(); }, Qt::QueuedConnection);
}

void Q_DebugStream::deliverPending()
{
    QString insert;
    QString paragraphs;
    {
        QMutexLocker lock(&pendingMutex);
        insert.swap(pendingInsert);
        paragraphs.swap(pendingParagraphs);
        deliveryScheduled = false;
    }
    const ShowingTextScope scope;
    if (!insert.isEmpty()) {
        // insertPlainText writes at the cursor, which appends alone keep at the end; setPlainText, for
        // one, leaves it at the start, and the text would land mid-document.
        if (console && !console->textCursor().atEnd())
            console->moveCursor(QTextCursor::End);
        emit insertText(insert);
    }
    if (!paragraphs.isEmpty())
        emit appendText(paragraphs);
}
