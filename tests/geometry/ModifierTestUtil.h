#pragma once

#include <QString>

class MeshModifier;
class qtXmlSettings;

// A store holding "<project version="4.0">" + body + "</project>", cursor on the root.
void loadXml(qtXmlSettings& settings, const QString& body);
// The XML a modifier writes into an empty "modifier" element.
QString writtenXml(MeshModifier& modifier);
