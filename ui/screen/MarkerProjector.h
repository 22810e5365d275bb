#pragma once

#include "ui/screen/MarkerEntry.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QGraphicsScene;
class QTextStream;
class RemoteProjector;

// The marker mover's model of one projector: its markers in picture pixels, drawn into the editing
// scene one to one and sent to the projector's output. Unrelated to the project's projector records.
class Projector : public QObject
{
    Q_OBJECT

public:
    // The picture size is the output's; without an output (a layout names a projector the project has
    // no channel for) it is sizeWithoutOutput.
    Projector(
        int number, std::shared_ptr<RemoteProjector> output, QSize sizeWithoutOutput = QSize(1024, 768));
    ~Projector() override;

    // Appends one marker from the tokens of a layout line (8 or 9 tokens; code, x, y and radius are
    // tokens 5 to 8).
    void addData(const std::vector<std::string>& tokens);
    // Scales every marker centre to a new picture size (the radius stays). Sizes below 1 are refused:
    // false, nothing changed. A current size below 1 takes the new size without moving the markers.
    bool changeResolution(int newWidth, int newHeight);
    // Adds the markers, their labels and the corner texts to the (cleared) scene; the entries' scene
    // items are those made here.
    void draw(QGraphicsScene& scene);
    // Stores the dragged positions of the projector the scene shows, then sends from the stored ones.
    void updatePosition();
    // The lines of the code file ("number code x y radius"); current: this projector is the one the
    // scene shows, so dragged positions count.
    void exportData(QTextStream& out, bool current) const;
    // The lines of the layout file: "resolution width height", then one nine-token line per marker.
    void save(QTextStream& out, bool current) const;
    // The first coded marker whose code index has no line in the code table (the scene shows its disc
    // only, the output still gets the index); -1 when there is none or numbered points are shown.
    int firstCodeOutsideTable() const;

    int number;
    // Fill tokens 2 to 4 of the layout file and never change.
    QString labelText = QStringLiteral("not-used");
    int reserved1 = 0;
    int reserved2 = 0;
    int width;
    int height;
    // Shared with the channel that created it; may be empty, then nothing is sent.
    std::shared_ptr<RemoteProjector> output;
    QList<MarkerEntry> markers;
    bool markCenter = false;
    // true: coded markers, false: numbered points.
    bool codeMarkers = true;
    // Shows the outline and the number on the output.
    bool info = false;

public slots:
    // Draws the markers on the output over a grey background (0 .. 255); fromScene takes the dragged
    // positions of the projector the scene shows.
    void send(bool fromScene = true, int background = 0);
};

// A layout-file token as C's atoi reads it (blanks, sign, leading digits; nothing readable gives 0),
// clamped to the int range.
int layoutTokenToInt(const std::string& token);

// The two files of the marker mover, written whole through a temporary file so a failed write keeps
// the previous one: false when it could not be written. current is the index of the model the scene
// shows, -1 for none.
bool writeMarkerCodeFile(const QString& path, const QList<Projector*>& projectors, int current);
bool writeMarkerLayoutFile(const QString& path, const QList<Projector*>& projectors, int current);
