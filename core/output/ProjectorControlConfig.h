#pragma once

class qtXmlSettings;

// The projector-control settings group of the project ("projectorcontrol"), kept and written back
// with the project. Member values are those of a new project; a stored group lacking a key reads the
// defaults given in readFromXML, which differ for the preview grid size.
struct ProjectorControlConfig
{
    bool enableOutlines = true;
    bool whiteOutlines = false;
    int previewQuality = 2;
    int previewColumns = 90;
    int previewRows = 45;
    bool previewSubdivision = false;

    // Enters "projectorcontrol" below the cursor; without that element nothing changes.
    void readFromXML(qtXmlSettings& settings);
    // Creates "projectorcontrol" below the cursor when missing; the cursor is back where it was after.
    void writeToXML(qtXmlSettings& settings);
};
