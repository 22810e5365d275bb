#pragma once

#include "core/output/CommandSocketListener.h"

#include <QObject>
#include <QSet>
#include <QString>

// Turns each received display-sync datagram into one oscCmdReceived signal. User-interface thread.
class QCommandSocketListener : public QObject
{
    Q_OBJECT
public:
    explicit QCommandSocketListener(QObject* parent = nullptr);

    // Parses one datagram, a bundle element by element, and emits oscCmdReceived once with the result
    // of the last message. A datagram that is not well-formed OSC gives "error" and, the first time
    // for its sender (an address text; empty when unknown), a warning.
    void ProcessPacket(char* data, int size, const QString& sender = QString());

    // Whether the parser can read the packet without leaving its bytes: size a positive multiple of
    // four; inside a bundle every element's size positive, a multiple of four and within its
    // enclosing bundle; in every message the address and type-tag strings terminated and zero-padded
    // and each argument the tags announce, a blob's size and bytes included, within the message.
    // The OSC parser trusts these (a bundle element of size -4 makes it loop for ever, a missing blob
    // size makes it read past the datagram), so nothing else reaches it.
    static bool isWellFormedPacket(const char* data, int size);

signals:
    void oscCmdReceived(KestrelCommand command);

private:
    void reportMalformed(const QString& sender, int size);

    CommandSocketListener listener;
    QSet<QString> reportedSenders; // each sender of malformed datagrams is named once
};
