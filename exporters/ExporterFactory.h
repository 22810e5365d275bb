#pragma once

#include <QObject>
#include <QStringList>

#include <set>
#include <string>
#include <vector>

class Exporter;
class SorelProject;

// Knows every exporter of the system: lists the identifiers a user may choose, by category and
// filtered by mapping mode, and creates exporters by identifier. Every project owns one.
class ExporterFactory : public QObject
{
    Q_OBJECT

public:
    // Makes a new exporter without parent for the factory's project and mode; the caller owns it.
    // Exporters whose own constructor takes a numeric id first get it from their row's creator.
    using Creator = Exporter* (*)(SorelProject* project, int mode);

    // One row of the catalogue. create stays null until the exporter's class exists; until then
    // getExporter() warns and returns null for the identifier.
    struct CatalogueEntry
    {
        const char* category;
        const char* identifier; // equals the class's getTypeName()
        int modeMask; // equals the class's supportedMappingModes()
        const char* className;
        const char* displayName; // equals the class's getDisplayName()
        Creator create;
    };

    // project is not owned; the project passes itself as project and parent, mode 0 and filter 255.
    ExporterFactory(SorelProject* project, QObject* parent, int mode, int modeFilter);
    ~ExporterFactory() override;

    // The eight categories when all is true, otherwise those with an available exporter; in
    // catalogue order.
    virtual QStringList availableCategories(bool all);
    // Every identifier the factory knows, in ascending byte order, whatever the filter holds.
    virtual QStringList availableExporters();
    // The category's identifiers whose mode mask shares a bit with modeFilter, in catalogue order; an
    // unknown category (names compare case-sensitively) gives an empty list.
    virtual QStringList availableExporters(QString category);
    // A new exporter without parent, owned by the caller, or null for an identifier without class.
    // Identifiers compare case-sensitively.
    virtual Exporter* getExporter(QString id);

    static const QStringList& categories();
    // The catalogue rows in listing order, category by category.
    static const std::vector<CatalogueEntry>& catalogue();
    // Identifiers that are known but belong to no category and create nothing.
    static const std::vector<const char*>& tableOnlyIdentifiers();

    SorelProject* project;
    // Read at every call: a change applies to later lists and creations only.
    int mode;
    int modeFilter;
    const std::set<std::string> idTable;
};
