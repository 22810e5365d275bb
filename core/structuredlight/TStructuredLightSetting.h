#pragma once

// The project's stripe-scan settings; each capture works on its own copy. Keys of the project file's
// "StructuredLight" group in the comments.
struct TStructuredLightSetting
{
    int type = 0; // "TYPE": 1 the XOR-04 code, anything else the plain reflected Gray code
    int threshold = 25; // "THRESH": white minus black must exceed it for a pixel to decode
    bool medianFilter = true; // "FILTER": 3 × 3 median of each index map after decoding
    bool inverse = false; // "INVERSE": capture inverse frames instead of deriving them from white
    int lineWidth = 4; // "LINEWIDTH": finest stripe width in projector pixels, a power of two ≥ 2
    bool inDatabase = false; // "IN_DB": reduce the scan onto the dot grid and store it
    bool useGraycode = false; // "USE_GRAYCODE": turn stored scans into 3D clouds
};
