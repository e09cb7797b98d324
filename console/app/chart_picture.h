// A chart page saved as a picture file: a bitmap (BMP), a placeable Windows metafile or
// an enhanced metafile, the two metafiles wrapping the same bitmap. The file is replaced
// as a whole, so a failure leaves the old one.
#pragma once

#include <QImage>
#include <string>

#include "console/reports/export_choice.h"

namespace orlo::console {

// False for a failure or a format that is not a picture.
bool SaveChartPicture(const QImage& image, const std::string& fileName, ExportFormat format);

}  // namespace orlo::console
