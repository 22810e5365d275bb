#pragma once

#include <QString>

#include <optional>

// The binarisation threshold kept for one projector at one capture position: "param.xml" (root
// "pos_param", version "1.0", the threshold in "ALG_OBJS_BINTHRESH") in that capture's folder. The
// file exists exactly while the override is set. It may come from elsewhere, so reading is bounded:
// anything but a small, well-formed regular file counts as no override.
namespace thresholdOverride {

constexpr int kMinimum = -1;
constexpr int kMaximum = 254;
constexpr int kWithoutElement = 10; // a file without (or with an empty) threshold element
constexpr qint64 kMaxFileBytes = 64 * 1024;

QString filePath(const QString& folder);

// The override of the capture in folder, clamped to kMinimum..kMaximum; none when there is no
// readable file.
std::optional<int> read(const QString& folder);

// Sets the threshold (clamped): a readable file keeps everything else, any other gets a new document
// holding only the threshold. False, the old file untouched, when the write failed.
bool write(const QString& folder, int threshold);

// Removes the override; true also when there was none.
bool remove(const QString& folder);

} // namespace thresholdOverride
