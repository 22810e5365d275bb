#pragma once

#include <opencv2/core/mat.hpp>

#include <map>

class Cgraycode;
struct Marker;

// Finds coded LED markers: blobs of the on − off difference decoded through the Gray-code pictures of
// a 1 × 64 grid whose column is the LED code.
class ImagingFindLEDMarker
{
public:
    explicit ImagingFindLEDMarker(int threshold);
    // Replaces the marker of every decoded code 1 … columns − 1; empties the code pictures of codes.
    // False when no blob was found.
    bool findAll(std::map<int, Marker>& markers, cv::Mat& on, cv::Mat& off, Cgraycode& codes);

private:
    int threshold;
};
