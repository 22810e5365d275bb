#pragma once

#include "core/geometry/Avec3.h"

#include <QString>

#include <vector>

class MeshModifier;
class qtXmlSettings;

// A store holding "<project version="4.0">" + body + "</project>", cursor on the root.
void loadXml(qtXmlSettings& settings, const QString& body);
// The XML a modifier writes into an empty "modifier" element.
QString writtenXml(MeshModifier& modifier);
// Runs the modifier over vertices alone, with empty uv and index lists.
void modifyVertices(MeshModifier& modifier, std::vector<amath::Avec3<double>>& vertices);
