#pragma once

#include <QJsonArray>
#include <QString>

class Pipeline;

namespace pipelinefixture {

// Starts a built run the way the main window does (run() from a zero-delay timer) and waits, bounded,
// for the machine's finished(); false when it did not finish in time.
bool runToEnd(Pipeline& pipeline, int timeoutMs = 60000);

// The run log read with Python's json.JSONDecoder.raw_decode, object after object; each entry holds
// the object ("event"), its keys in file order ("keys", "descriptionKeys") and whether exactly one
// empty line followed it ("blankLine"). Empty on a malformed file (the test fails then).
QJsonArray readRunLog(const QString& path);

} // namespace pipelinefixture
