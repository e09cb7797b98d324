// Chart pictures as metafiles that only wrap the chart's bitmap:
// - an enhanced metafile (EMF): EMR_HEADER, one EMR_STRETCHDIBITS drawing the DIB at
//   its own size, EMR_EOF; bounds in pixels, the frame in 0.01 mm at 96 pixels an inch;
// - a placeable Windows metafile (WMF): the placeable header (96 units an inch, its
//   checksum the XOR of its first ten words), META_HEADER, the window origin and extent,
//   one META_STRETCHDIB, META_EOF; sizes counted in 16-bit words.
// Both little-endian, the DIB as dib_picture.h writes it.
#pragma once

#include <string>

#include "console/reports/dib_picture.h"

namespace orlo::console {

// Throw std::invalid_argument for a picture the format cannot hold (empty; a WMF
// picture wider or higher than 32767 pixels; a file past 4 GB).
std::string EnhancedMetafileOf(const RgbPicture& picture);
std::string PlaceableMetafileOf(const RgbPicture& picture);

}  // namespace orlo::console
