/*
 * Holds the settings of the marker switching devices and passes each on or off request to the one
 * that type selects. Loading and saving cover the devices whether selected or not, so a device
 * keeps its settings while another one is in use. Passwords take a path of their own: in from an
 * old PASSWD tag or the credential store, out to the store alone. Both directions use
 * credentialKey, which therefore has to be set before either call. The batch, URL, TCP and NetIO
 * devices in turn call the static wait here to settle.
 */
#include "core/structuredlight/MarkerControl.h"

#include "core/project/qtXmlSettings.h"
#include "core/project/CredentialStore.h"

#include <QDomElement>

#include <QEventLoop>
#include <QTimer>

MarkerControl::MarkerControl()
    : type(None)
{
}

// type is a plain int read from the file, so it can hold a number outside the enum, such as 9;
// that ends in the default branch.
bool MarkerControl::switchOn()
{
    switch (type) {
    // Having nothing to switch counts as success, so a caller that stops on false carries on.
    case None:
    case LaserPointer:
        return true;
    case Prompt:
        return manual.switchOn();
    case Command:
        return batch.switchOn();
    case PowerSwitch:
        return aviosys.switchOn();
    case PowerStrip:
        return netIo.switchOn();
    case Url:
        return url.switchOn();
    case LedController:
        return codeOSC.switchOn();
    case TcpText:
        return tcp.switchOn();
    default:
        return false;
    }
}

// Has to route each type to the same device as switchOn; a new type needs a case in both.
bool MarkerControl::switchOff()
{
    switch (type) {
    case None:
    case LaserPointer:
        return true;
    case Prompt:
        return manual.switchOff();
    case Command:
        return batch.switchOff();
    case PowerSwitch:
        return aviosys.switchOff();
    case PowerStrip:
        return netIo.switchOff();
    case Url:
        return url.switchOff();
    case LedController:
        return codeOSC.switchOff();
    case TcpText:
        return tcp.switchOff();
    default:
        return false;
    }
}

void MarkerControl::wait(int ms)
{
    // A nested event loop instead of a sleep: other handlers can run before this returns,
    // including ones that change these settings or start another switch.
    QEventLoop loop;
    // The timer is handled only once exec runs, so even 0 ms cannot quit the loop too early.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

namespace {

// These names serve both as element names in the file and as kinds in the credential store;
// changing one cuts off what was saved under it.
const QString kAviosys = QStringLiteral("Aviosys");
const QString kNetIo = QStringLiteral("NetIO");

// Looks in the element currently entered, so it has to be called while the device's own element is
// open. A PASSWD tag there wins over the credential store.
QString password(
    const qtXmlSettings& settings, const QString& key, const QString& kind, const QString& current)
{
    // A file written before passwords left it still carries its own.
    if (settings.tagExists(QStringLiteral("PASSWD")))
        return settings.getValue(QStringLiteral("PASSWD"), current);
    // Preset to the caller's default, which is what comes back unless the read replaces it.
    QString stored = current;
    CredentialStore::read(key, kind, stored);
    return stored;
}

void dropPassword(qtXmlSettings& settings)
{
    QDomElement element;
    // Each pass removes the tag just found, so the next search finds another one or ends the loop.
    while (settings.readTag(QStringLiteral("PASSWD"), element))
        element.parentNode().removeChild(element);
}

} // namespace

// A device whose element is missing keeps its current values, while a device element that lacks a
// tag gets that tag's default.
bool MarkerControl::readFromXML(qtXmlSettings& settings)
{
    const auto inMarkerControl = settings.enter(QStringLiteral("MarkerControl"));
    // A missing element is no error: type and devices stay as they were, and the type shift at the
    // end is skipped too.
    if (!inMarkerControl)
        return true;
    // Taken raw at first: without the Manual tag, 0 becomes 2 (Command) and 3 becomes 5
    // (LedController) at the end. A missing Type counts as 0 and is shifted in the same way.
    type = settings.getValue(QStringLiteral("Type"), 0);
    // Only the tag's presence counts; it tells which numbering Type uses.
    const bool hasManual = settings.tagExists(QStringLiteral("Manual"));
    if (const auto inBatch = settings.enter(QStringLiteral("Batch"))) {
        batch.onCommand = settings.getValue(QStringLiteral("SWITCH_ON"), "");
        batch.offCommand = settings.getValue(QStringLiteral("SWITCH_OFF"), "");
        batch.duration = settings.getValue(QStringLiteral("DURATION"), 1000);
    }
    if (const auto inAviosys = settings.enter(kAviosys)) {
        aviosys.host = settings.getValue(QStringLiteral("IP_ADDRESS"), "0.0.0.0");
        aviosys.port = settings.getValue(QStringLiteral("PORT"), 80);
        // The fallback comes from a freshly built Aviosys, not from the member, so a login left
        // from an earlier load does not carry over.
        aviosys.user = settings.getValue(QStringLiteral("USER"), Aviosys().user);
        aviosys.password = password(settings, credentialKey, kAviosys, Aviosys().password);
        aviosys.duration = settings.getValue(QStringLiteral("DURATION"), 1000);
    }
    if (const auto inNetIo = settings.enter(kNetIo)) {
        netIo.host = settings.getValue(QStringLiteral("IP_ADDRESS"), "0.0.0.0");
        netIo.port = quint16(settings.getValue(QStringLiteral("PORT"), 1234));
        netIo.user = settings.getValue(QStringLiteral("USER"), NetIo().user);
        netIo.password = password(settings, credentialKey, kNetIo, NetIo().password);
        netIo.duration = settings.getValue(QStringLiteral("DURATION"), 1000);
        netIo.numberOfPlugs = settings.getValue(QStringLiteral("NUMBEROFPLUGS"), 4);
        netIo.usePlugs = settings.getValue(QStringLiteral("USEPLUGS"), std::vector<bool>());
        // A shorter list is filled up with unused plugs: one stored flag "true" becomes true,
        // false, false, false. Longer lists are kept as they are.
        while (netIo.usePlugs.size() < 4)
            netIo.usePlugs.push_back(false);
    }
    if (const auto inCodeOSC = settings.enter(QStringLiteral("CodeOSC"))) {
        codeOSC.host = settings.getValue(QStringLiteral("IP_ADDRESS"), "0.0.0.0");
        codeOSC.port = settings.getValue(QStringLiteral("PORT"), 10000);
        codeOSC.duration = settings.getValue(QStringLiteral("DURATION"), 1000);
    }
    if (const auto inURL = settings.enter(QStringLiteral("URL"))) {
        url.onUrl = settings.getValue(QStringLiteral("SWITCH_ON"), "");
        url.offUrl = settings.getValue(QStringLiteral("SWITCH_OFF"), "");
        url.duration = settings.getValue(QStringLiteral("DURATION"), 1000);
    }
    if (const auto inMarkerTCP = settings.enter(QStringLiteral("MarkerTCP"))) {
        tcp.host = settings.getValue(QStringLiteral("IP_ADDRESS"), "127.0.0.1");
        tcp.port = quint16(settings.getValue(QStringLiteral("PORT"), 23));
        tcp.duration = settings.getValue(QStringLiteral("DURATION"), 1000);
        tcp.onText = settings.getValue(QStringLiteral("SWITCH_ON"), "");
        tcp.offText = settings.getValue(QStringLiteral("SWITCH_OFF"), "");
        tcp.addEndline = settings.getValue(QStringLiteral("ADD_ENDLINE"), 0) != 0;
    }
    // Files from before the operator prompt counted the types from the command switch on.
    if (!hasManual)
        type += 2;
    return true;
}

void MarkerControl::writeToXML(qtXmlSettings& settings)
{
    const auto inMarkerControl = settings.enterGroup(QStringLiteral("MarkerControl"));
    settings.setValue(QStringLiteral("Type"), type);
    // Marks the file as using the current type numbers. Without it a saved 2 (Command) would be
    // read back as 4 (PowerStrip).
    settings.ensureTag(QStringLiteral("Manual"));
    {
        // The braces end each guard's life before the next element is entered, so the device
        // elements lie side by side instead of inside one another.
        const auto inBatch = settings.enterGroup(QStringLiteral("Batch"));
        settings.setValue(QStringLiteral("SWITCH_ON"), batch.onCommand);
        settings.setValue(QStringLiteral("SWITCH_OFF"), batch.offCommand);
        settings.setValue(QStringLiteral("DURATION"), batch.duration);
    }
    {
        const auto inAviosys = settings.enterGroup(kAviosys);
        settings.setValue(QStringLiteral("IP_ADDRESS"), aviosys.host);
        settings.setValue(QStringLiteral("PORT"), aviosys.port);
        settings.setValue(QStringLiteral("USER"), aviosys.user);
        // Has to run while this device's element is entered, as it clears the PASSWD tag of that
        // element.
        dropPassword(settings);
        // Key and kind have to match those that password() reads with, or the next load falls back
        // to the default.
        CredentialStore::write(credentialKey, kAviosys, aviosys.password);
        settings.setValue(QStringLiteral("DURATION"), aviosys.duration);
    }
    {
        const auto inNetIo = settings.enterGroup(kNetIo);
        settings.setValue(QStringLiteral("IP_ADDRESS"), netIo.host);
        settings.setValue(QStringLiteral("PORT"), int(netIo.port));
        settings.setValue(QStringLiteral("USER"), netIo.user);
        dropPassword(settings);
        CredentialStore::write(credentialKey, kNetIo, netIo.password);
        settings.setValue(QStringLiteral("DURATION"), netIo.duration);
        settings.setValue(QStringLiteral("NUMBEROFPLUGS"), netIo.numberOfPlugs);
        settings.setValue(QStringLiteral("USEPLUGS"), netIo.usePlugs);
    }
    {
        const auto inCodeOSC = settings.enterGroup(QStringLiteral("CodeOSC"));
        settings.setValue(QStringLiteral("IP_ADDRESS"), codeOSC.host);
        settings.setValue(QStringLiteral("PORT"), codeOSC.port);
        settings.setValue(QStringLiteral("DURATION"), codeOSC.duration);
    }
    {
        const auto inURL = settings.enterGroup(QStringLiteral("URL"));
        settings.setValue(QStringLiteral("SWITCH_ON"), url.onUrl);
        settings.setValue(QStringLiteral("SWITCH_OFF"), url.offUrl);
        settings.setValue(QStringLiteral("DURATION"), url.duration);
    }
    {
        const auto inMarkerTCP = settings.enterGroup(QStringLiteral("MarkerTCP"));
        settings.setValue(QStringLiteral("IP_ADDRESS"), tcp.host);
        settings.setValue(QStringLiteral("PORT"), int(tcp.port));
        settings.setValue(QStringLiteral("DURATION"), tcp.duration);
        settings.setValue(QStringLiteral("SWITCH_ON"), tcp.onText);
        settings.setValue(QStringLiteral("SWITCH_OFF"), tcp.offText);
        settings.setValue(QStringLiteral("ADD_ENDLINE"), int(tcp.addEndline));
    }
}
