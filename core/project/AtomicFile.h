#pragma once

#include <QString>

#include <functional>

class QIODevice;

// How files users keep are written: a regular file (or a new one) goes to a temporary file beside it
// that replaces it only when everything was written, so a full disk or a cancelled write leaves the
// previous file; an existing target that is no regular file (a device, a pipe) cannot be replaced
// and is written in place.
class AtomicFile
{
public:
    // fill writes the content and returns false on any failure. opened, when given, tells whether
    // the target could be opened at all.
    static bool write(
        const QString& path, const std::function<bool(QIODevice&)>& fill, bool* opened = nullptr);

    // A write killed before its rename leaves its temporary beside the target: the target's name, a
    // dot and six letters. Removes those not touched for kStaleAfterSeconds (younger ones may belong
    // to a save still running elsewhere); any other file stays. Returns how many went. write() calls it
    // before it writes a regular file.
    static int removeStaleTemporaries(const QString& path);
    static constexpr int kStaleAfterSeconds = 60;
};
