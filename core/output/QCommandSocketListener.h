#pragma once

#include "core/output/CommandSocketListener.h"

#include <QObject>

// Turns each received display-sync datagram into one oscCmdReceived signal. User-interface thread.
class QCommandSocketListener : public QObject
{
    Q_OBJECT
public:
    explicit QCommandSocketListener(QObject* parent = nullptr);

    // Parses one datagram, a bundle element by element, and emits oscCmdReceived once with the result
    // of the last message. A datagram that is not well-formed OSC gives "error".
    void ProcessPacket(char* data, int size);

    // Whether the packet's structure holds: size a positive multiple of four, and inside a bundle
    // every element's size positive, a multiple of four and within its enclosing bundle. The OSC
    // parser trusts these sizes (a size of -4 makes it loop for ever), so nothing else reaches it.
    static bool isWellFormedPacket(const char* data, int size);

signals:
    void oscCmdReceived(KestrelCommand command);

private:
    CommandSocketListener listener;
};
