/*
 * Runs a built pipeline inside the test's event loop and reads its run log back through a Python
 * script.
 */
#include "PipelineFixture.h"

#include "core/workflow/Pipeline.h"
#include "tests/common/TestUtil.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTimer>

#include <gtest/gtest.h>

namespace pipelinefixture {

bool runToEnd(Pipeline& pipeline, int timeoutMs)
{
    QStateMachine* machine = pipeline.getStateMachine();
    if (!machine)
        return false;
    // The spy is connected before the run starts. The timer can fire only once wait() turns the
    // event loop, so a quick finish is still caught.
    QSignalSpy finished(machine, &QStateMachine::finished);
    QTimer::singleShot(0, &pipeline, &Pipeline::run);
    return finished.wait(timeoutMs) || finished.count() > 0;
}

QJsonArray readRunLog(const QString& path)
{
    // raw_decode returns where an object ends, and the next is expected two characters on, after
    // one empty line. Malformed text raises an exception, so the exit code fails the check.
    const QString script = QStringLiteral(R"(
import json, sys
text = open(sys.argv[1], encoding='utf-8').read()
decoder = json.JSONDecoder()
at, out = 0, []
while at < len(text):
    event, end = decoder.raw_decode(text, at)
    out.append({'event': event, 'keys': list(event.keys()),
                'descriptionKeys': list(event['Description'].keys()),
                'blankLine': text[end:end + 2] == '\n\n' and text[end + 2:end + 3] != '\n',
                'indented': text[at:at + 20].startswith('{\n    "Description"')})
    at = end + 2
print(json.dumps(out))
)");
    int exit = 0;
    QString errors;
    const QString out = runPython(script, { path }, &exit, &errors);
    EXPECT_EQ(exit, 0) << errors.toStdString();
    return QJsonDocument::fromJson(out.toUtf8()).array();
}

} // namespace pipelinefixture
