/*
 * Turns a projector number into an output object in two steps. resolve reads the record and, going
 * by its type text, fills a Resolution with the output class, the constructor arguments and the
 * connect flag. createRemoteProjector then takes that class's creator from a table, calls it and
 * connects the result if the flag says so. The table is static and shared by all factory
 * instances, so a creator replaced through setCreator serves every later creation until it is put
 * back.
 */
#include "core/output/RemoteProjectorFactory.h"

#include "core/database/DbSqlite3.h"
#include "core/output/BarcoPulseProjector.h"
#include "core/output/NDIProjector.h"
#include "core/output/NorxeUnifyImageProjector.h"
#include "core/output/NorxeUnifyProjector.h"
#include "core/output/OrvantaTarnProjector.h"
#include "core/output/OscLegacyProjector.h"
#include "core/output/OscMultiProjector.h"
#include "core/output/OscSingleProjector.h"
#include "core/output/RemoteProjector.h"
#include "core/project/Logging.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <utility>

namespace {

using OutputClass = RemoteProjectorFactory::OutputClass;
using Creator = RemoteProjectorFactory::Creator;

using Table = std::array<Creator, RemoteProjectorFactory::outputClassCount>;

// The outputs built from one text (address or name), width and height.
template <typename Output> void setAddressedCreator(Table& table, OutputClass outputClass)
{
    // The enum value is the index and std::array does not check it here, so outputClassCount must
    // stay above the highest OutputClass value.
    table[static_cast<size_t>(outputClass)] = [](const RemoteProjectorFactory::Resolution& resolution) {
        return std::make_shared<Output>(resolution.address, resolution.width, resolution.height);
    };
}

Table makeCreators()
{
    // Each slot starts as an empty std::function. createRemoteProjector tests for that before
    // calling, so a class left out below gives null and a log line instead of
    // std::bad_function_call.
    Table table;
    table[static_cast<size_t>(OutputClass::OscSingle)]
        = [](const RemoteProjectorFactory::Resolution& r) -> std::shared_ptr<RemoteProjector> {
        // Only this creator reads binaryPort and binaryTcpPort of the Resolution; a multi-output
        // projector takes its binary ports from each row.
        return std::make_shared<OscSingleProjector>(
            r.ip, r.port, r.channel, r.width, r.height, r.flag, r.binaryPort, r.binaryTcpPort);
    };
    table[static_cast<size_t>(OutputClass::OscMulti)]
        = [](const RemoteProjectorFactory::Resolution& r) -> std::shared_ptr<RemoteProjector> {
        // The rows keep their order, and each projector field already holds the number asked for,
        // because resolve overwrote it.
        std::vector<OscMultiProjector::Config> configs;
        for (const OscMultiData& row : r.outputs) {
            OscMultiProjector::Config c;
            c.projector = row.projector;
            c.res_x = row.res_x;
            c.res_y = row.res_y;
            c.pos_x = row.pos_x;
            c.pos_y = row.pos_y;
            c.ip = row.ip;
            c.port = row.port;
            c.binary_port = row.binary_port;
            c.binary_tcp_port = row.binary_tcp_port;
            c.channel = row.channel;
            configs.push_back(std::move(c));
        }
        // The values after the configs are those of the projector record itself, not of any row.
        return std::make_shared<OscMultiProjector>(
            std::move(configs), r.ip, r.port, r.channel, r.width, r.height, r.flag);
    };
    table[static_cast<size_t>(OutputClass::OscLegacy)]
        = [](const RemoteProjectorFactory::Resolution& r) -> std::shared_ptr<RemoteProjector> {
        return std::make_shared<OscLegacyProjector>(r.ip, r.port, r.channel, r.width, r.height, r.flag);
    };
    setAddressedCreator<NDIProjector>(table, OutputClass::NDI);
    setAddressedCreator<OrvantaTarnProjector>(table, OutputClass::OrvantaTarn);
    setAddressedCreator<NorxeUnifyImageProjector>(table, OutputClass::NorxeUnifyImage);
    setAddressedCreator<NorxeUnifyProjector>(table, OutputClass::NorxeUnify);
    setAddressedCreator<BarcoPulseProjector>(table, OutputClass::BarcoPulse);
    return table;
}

// One creator per output class, in a slot indexed by the class; an empty slot gives no output.
Table& creators()
{
    static Table table = makeCreators();
    return table;
}

// Texts the outputs take as QString: the bytes up to the first zero byte, as Latin-1.
QString latin1(const std::string& text)
{
    return QString::fromLatin1(text.c_str());
}

// Fills what the osc types share and asks for a connection. It sets neither outputClass nor the
// binary ports, so a caller that ends up with OscSingle must set both itself.
void resolveRenderClient(RemoteProjectorFactory::Resolution& resolution, const ProjectorData& record)
{
    resolution.ip = record.ip;
    resolution.port = record.port;
    resolution.channel = record.channel;
    resolution.width = record.res_x;
    resolution.height = record.res_y;
    resolution.flag = false;
    resolution.connect = true;
}

// The ports of a render client that has no stored ports of its own.
void useDefaultPorts(RemoteProjectorFactory::Resolution& resolution)
{
    resolution.binaryPort = 11002;
    resolution.binaryTcpPort = 11001;
}

// The outputs built from one text, width and height, and left unconnected.
struct AddressedKey
{
    // Matched exactly, including case: "NDI" is not "ndi" and would end in the local fallback of
    // resolve.
    const char* type;
    OutputClass outputClass;
    bool byName; // the record's name instead of its ip
};
// A new type of this shape needs a row here, an enum value with outputClassCount raised, a
// setAddressedCreator call and a case in className.
const AddressedKey kAddressedKeys[] = {
    { "ndi", OutputClass::NDI, true },
    { "tarn", OutputClass::OrvantaTarn, false },
    { "norxe_unify", OutputClass::NorxeUnifyImage, false },
    { "norxe_unify_tpg", OutputClass::NorxeUnify, false },
    { "barco_pulse", OutputClass::BarcoPulse, false },
};

} // namespace

// Null is accepted: resolve then works on an empty record and getDistinctProjectorNums returns an
// empty list. Otherwise the database must outlive the use of the factory.
RemoteProjectorFactory::RemoteProjectorFactory(DbSqlite3* database)
    : database(database)
{
}

RemoteProjectorFactory::Resolution RemoteProjectorFactory::resolve(int num, int width, int height) const
{
    // Stays default-constructed without a database or a row, and the type branches below then run
    // on its default type text.
    ProjectorData record;
    if (database) {
        // The caller owns the returned record, so it is held here and copied out before the block
        // ends and frees it.
        const std::unique_ptr<ProjectorData> stored(database->getProjectorByNum(num));
        if (stored)
            record = *stored;
    } else {
        // Without a database every projector reads as one without a row.
        qCWarning(lcOutput).noquote() << QStringLiteral(
            "No project database to read projector %1 from; it gets the output of a missing record")
                                             .arg(num);
    }

    Resolution resolution;
    resolution.num = num;
    resolution.type = record.type;
    const std::string& type = record.type;

    // The std::string operand makes == compare characters; two const char pointers would compare
    // addresses.
    const AddressedKey* addressedKey = std::find_if(std::begin(kAddressedKeys), std::end(kAddressedKeys),
        [&type](const AddressedKey& key) { return type == key.type; });
    if (addressedKey != std::end(kAddressedKeys)) {
        resolution.outputClass = addressedKey->outputClass;
        resolution.address = latin1(addressedKey->byName ? record.name : record.ip);
        resolution.width = record.res_x;
        resolution.height = record.res_y;
        resolution.connect = false;
    } else if (type == "osc_legacy") {
        // The binary ports stay 0 here, since the legacy creator does not pass them on.
        resolution.outputClass = OutputClass::OscLegacy;
        resolveRenderClient(resolution, record);
    } else if (type == "osc_single") {
        resolution.outputClass = OutputClass::OscSingle;
        resolveRenderClient(resolution, record);
        // Only the ports of the osc_single row count; address, id and size stay the record's.
        const auto rows
            = database ? database->getOscSingleData(num) : std::vector<std::shared_ptr<OscSingleData>>();
        // The first row decides and later ones are ignored. No row, or a null first one, gives the
        // default ports.
        if (!rows.empty() && rows.front()) {
            resolution.binaryPort = rows.front()->binary_port;
            resolution.binaryTcpPort = rows.front()->binary_tcp_port;
        } else {
            useDefaultPorts(resolution);
        }
    } else if (type == "osc_multi") {
        resolveRenderClient(resolution, record);
        const auto rows
            = database ? database->getOscMultiData(num) : std::vector<std::shared_ptr<OscMultiData>>();
        for (const auto& row : rows) {
            if (!row)
                continue;
            resolution.outputs.push_back(*row);
            // Set on the copy just stored, replacing whatever number the row carried.
            resolution.outputs.back().projector = num;
        }
        // Tested after the loop, so a result made up only of null rows counts as empty too.
        if (resolution.outputs.empty()) {
            // A multi-output projector without outputs is driven as one render-client window.
            resolution.outputClass = OutputClass::OscSingle;
            useDefaultPorts(resolution);
        } else {
            resolution.outputClass = OutputClass::OscMulti;
        }
    } else {
        // An unknown type gets a render client on this machine, sized by the caller.
        ProjectorData local;
        local.ip = "127.0.0.1";
        local.port = 11000;
        local.channel = 0;
        local.res_x = width;
        local.res_y = height;
        resolution.outputClass = OutputClass::OscSingle;
        resolveRenderClient(resolution, local);
        useDefaultPorts(resolution);
    }
    return resolution;
}

std::shared_ptr<RemoteProjector> RemoteProjectorFactory::createRemoteProjector(
    int num, int width, int height) const
{
    const Resolution resolution = resolve(num, width, height);
    const Creator& creator = creators()[static_cast<size_t>(resolution.outputClass)];
    // An empty slot and a creator that returns null end alike, in the critical line and a null
    // result that callers must check.
    std::shared_ptr<RemoteProjector> output = creator ? creator(resolution) : nullptr;
    if (!output) {
        qCCritical(lcOutput).noquote()
            << QStringLiteral("Projector %1 of type \"%2\" has no output: %3 is not available")
                   .arg(num)
                   .arg(QString::fromStdString(resolution.type))
                   .arg(QLatin1String(className(resolution.outputClass)));
        return nullptr;
    }
    if (resolution.connect)
        output->connect();
    return output;
}

// Multi-output hosts come in row order and are not made unique: three outputs on one machine list
// its ip three times.
std::vector<std::string> RemoteProjectorFactory::renderClientHosts(const Resolution& resolution)
{
    switch (resolution.outputClass) {
    case OutputClass::OscSingle:
    case OutputClass::OscLegacy:
        return { resolution.ip };
    case OutputClass::OscMulti: {
        std::vector<std::string> hosts;
        for (const OscMultiData& output : resolution.outputs)
            hosts.push_back(output.ip);
        return hosts;
    }
    default:
        return {};
    }
}

// Without a default label, compilers that check enum switches can report a class missing here; the
// last return serves values outside the enum.
const char* RemoteProjectorFactory::className(OutputClass outputClass)
{
    switch (outputClass) {
    case OutputClass::OscSingle:
        return "OscSingleProjector";
    case OutputClass::OscMulti:
        return "OscMultiProjector";
    case OutputClass::OscLegacy:
        return "OscLegacyProjector";
    case OutputClass::NDI:
        return "NDIProjector";
    case OutputClass::OrvantaTarn:
        return "OrvantaTarnProjector";
    case OutputClass::NorxeUnifyImage:
        return "NorxeUnifyImageProjector";
    case OutputClass::NorxeUnify:
        return "NorxeUnifyProjector";
    case OutputClass::BarcoPulse:
        return "BarcoPulseProjector";
    }
    return "unknown output";
}

// The old creator is moved out as the new one goes in. Passing an empty Creator clears the slot,
// and the class then yields null until a creator is put back.
RemoteProjectorFactory::Creator RemoteProjectorFactory::setCreator(OutputClass outputClass, Creator creator)
{
    return std::exchange(creators()[static_cast<size_t>(outputClass)], std::move(creator));
}

std::vector<int> RemoteProjectorFactory::getDistinctProjectorNums() const
{
    std::vector<int> result;
    if (!database)
        return result;
    // Takes ownership of the raw pointers, so the rows are freed on return.
    std::vector<std::unique_ptr<ProjectorData>> rows;
    for (ProjectorData* row : database->getProjectors())
        rows.emplace_back(row);
    // The separator keeps "10.0.0.1" on port 21 apart from "10.0.0.12" on port 1.
    std::map<std::string, int> byClient;
    for (const auto& row : rows) {
        if (row->type == "osc_multi")
            result.push_back(row->num);
        else
            byClient[row->ip + ":" + std::to_string(row->port)] = row->num;
    }
    for (const auto& [key, num] : byClient)
        result.push_back(num);
    return result;
}
