#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

// The Python stand-in of a Calibre unit (tests/fixtures/calibreunit) on 127.0.0.1: its port, the
// requests it decoded (one JSON object each, in arrival order) and its file store.
class CalibreUnit
{
public:
    explicit CalibreUnit(const QStringList& options = {});
    ~CalibreUnit();
    CalibreUnit(const CalibreUnit&) = delete;
    CalibreUnit& operator=(const CalibreUnit&) = delete;

    bool started() const { return port > 0; }
    std::vector<QJsonObject> requests() const;
    // The command names in order, optionally of one connection.
    QStringList commands(int connection = 0) const;
    // The bytes of a stored file, by unit folder and name.
    QByteArray stored(const QString& folder, const QString& name, bool* exists = nullptr) const;

    int port = 0;
    QString folder;

private:
    QProcess process;
};
