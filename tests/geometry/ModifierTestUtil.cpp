/*
 * Helpers for modifier tests: parse an XML body into a settings store, return what a modifier
 * writes as text, and run a modifier on bare vertices.
 */
#include "tests/geometry/ModifierTestUtil.h"

#include "core/geometry/MeshModifier.h"
#include "core/project/qtXmlSettings.h"

#include <gtest/gtest.h>

void loadXml(qtXmlSettings& settings, const QString& body)
{
    QString error;
    const bool parsed = settings.document.setContent(
        QStringLiteral("<project version=\"4.0\">%1</project>").arg(body), &error);
    // A failed parse is recorded without ending the function, so the root below is then taken from
    // whatever document is left.
    EXPECT_TRUE(parsed) << error.toStdString();
    settings.root = settings.document.documentElement();
    settings.toRoot();
}

QString writtenXml(MeshModifier& modifier)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("modifier"), QStringLiteral("4.0"));
    modifier.writeToXML(settings);
    return settings.document.toString(1);
}

void modifyVertices(MeshModifier& modifier, std::vector<amath::Avec3<double>>& vertices)
{
    std::vector<amath::Avec2<double>> uvs;
    std::vector<long> indices;
    modifier.modify(vertices, uvs, indices);
}
