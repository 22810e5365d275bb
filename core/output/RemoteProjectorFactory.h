#pragma once

#include "core/database/OscMultiData.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DbSqlite3;
class RemoteProjector;

// Turns a projector's record in the project database into its output. The work is split in two: the
// resolution reads the record and decides the output class, its constructor arguments and whether it
// is connected; a creator per output class then builds the object. A value object holding the
// database (not owned); keeps no state between calls. User-interface thread only.
class RemoteProjectorFactory
{
public:
    enum class OutputClass {
        OscSingle, // OscSingleProjector
        OscMulti, // OscMultiProjector
        OscLegacy, // OscLegacyProjector
        NDI, // NDIProjector
        OrvantaTarn, // OrvantaTarnProjector
        NorxeUnifyImage, // NorxeUnifyImageProjector
        NorxeUnify, // NorxeUnifyProjector
        BarcoPulse, // BarcoPulseProjector
    };
    static constexpr int outputClassCount = 8;

    // The output one record asks for. Only the arguments of the chosen class's constructor are set.
    struct Resolution
    {
        OutputClass outputClass = OutputClass::OscSingle;
        int num = 0; // the projector number asked for
        std::string type; // the record's type text as stored
        std::string ip; // render-client outputs
        QString address; // the outputs that take a QString: the ip, for NDI the record's name
        int port = 0;
        int channel = 0; // the output id of render-client outputs
        int width = 0;
        int height = 0;
        bool flag = false;
        int binaryPort = 0; // UDP port of binary mesh and warp datagrams
        int binaryTcpPort = 0; // TCP port of pictures
        // One per osc_multi row in the order read, each with `projector` set to num.
        std::vector<OscMultiData> outputs;
        bool connect = false; // whether the factory connects the new output
    };

    // Builds the output of one class from its resolved arguments.
    using Creator = std::function<std::shared_ptr<RemoteProjector>(const Resolution&)>;

    explicit RemoteProjectorFactory(DbSqlite3* database);

    // What createRemoteProjector builds for projector num; width and height size only the local
    // fallback output that an unknown type gets. Reads the database, builds nothing.
    Resolution resolve(int num, int width, int height) const;

    // The resolved output, connected where its class needs it (a failed connect is ignored). Empty,
    // with a critical line naming projector and type, while the class has no creator.
    std::shared_ptr<RemoteProjector> createRemoteProjector(int num, int width, int height) const;

    // One projector number per render client, through which commands for the client's whole scene
    // go: every "osc_multi" record's number in database order, then, of the other records sharing
    // one ip and port, the last in database order, by ascending "ip:port" text.
    std::vector<int> getDistinctProjectorNums() const;

    // The render-client hosts a resolved output draws on, from which its display sync comes: the ip of
    // a single-window or legacy output (127.0.0.1 for the local fallback), each output row's ip of a
    // multi-output one; none for the other outputs.
    static std::vector<std::string> renderClientHosts(const Resolution& resolution);

    // The class's name as the system knows it ("OscSingleProjector", ...).
    static const char* className(OutputClass outputClass);

    // Puts a creator into a class's slot (a test puts a recording output there) and returns the one it
    // replaced, so the caller can restore it.
    static Creator setCreator(OutputClass outputClass, Creator creator);

private:
    DbSqlite3* database;
};
