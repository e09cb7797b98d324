/*
 * Encodes a chart image in memory as BMP, WMF or EMF and then replaces the target file with the
 * result. Both metafile formats go through PictureOf, which flattens the image into an array of
 * pixels.
 */
#include "console/app/chart_picture.h"

#include <QBuffer>
#include <exception>

#include "console/reports/metafile_writer.h"
#include "platform/os/file_replace.h"

namespace orlo::console {
namespace {

RgbPicture PictureOf(const QImage& image) {
    // This format stores each pixel in 32 bits, which lets the rows below be read as
    // std::uint32_t.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    RgbPicture picture{rgb.width(), rgb.height(), {}};
    picture.pixels.reserve(static_cast<std::size_t>(rgb.width()) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y));
        picture.pixels.insert(picture.pixels.end(), row, row + rgb.width());
    }
    return picture;
}

}  // namespace

// Failures from encoding and from replacing the file both end as false, so callers need no handler
// for std::exception.
bool SaveChartPicture(const QImage& image, const std::string& fileName, ExportFormat format) {
    try {
        std::string bytes;
        switch (format) {
            case ExportFormat::kBitmap: {
                QByteArray data;
                QBuffer buffer(&data);
                if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) return false;
                bytes.assign(data.constData(), static_cast<std::size_t>(data.size()));
                break;
            }
            case ExportFormat::kWmf:
                bytes = PlaceableMetafileOf(PictureOf(image));
                break;
            case ExportFormat::kEmf:
                bytes = EnhancedMetafileOf(PictureOf(image));
                break;
            default:
                return false;
        }
        // Reached only with the encoding complete.
        platform::ReplaceFileContents(fileName, bytes, 0644);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace orlo::console
