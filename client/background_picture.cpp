/*
 * Paints the lock window's background from a stored picture and layout. The object starts with the
 * built-in gradient, Load replaces picture and layout together once a file has decoded, and
 * rendering draws that pair onto a canvas already filled with black.
 */
#include "client/background_picture.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>

#include "platform/os/log_file.h"
#include "platform/qt/ansi_text.h"

namespace orlo::client {

QImage RenderBackground(const QImage& picture, QSize area, PictureLayout layout) {
    QImage canvas(area, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    if (picture.isNull() || area.isEmpty()) return canvas;
    QPainter painter(&canvas);
    switch (layout) {
        case PictureLayout::kTiled:
            // QPixmap, unlike QImage, needs a running QGuiApplication.
            painter.drawTiledPixmap(canvas.rect(), QPixmap::fromImage(picture));
            break;
        case PictureLayout::kStretched:
            painter.drawImage(canvas.rect(), picture);
            break;
        case PictureLayout::kCentred: {
            QSize size = picture.size();
            // Only a picture larger than the area in some direction is scaled: 1600x1200 in
            // 800x800 becomes 800x600, drawn at (0, 100).
            if (size.width() > area.width() || size.height() > area.height())
                size.scale(area, Qt::KeepAspectRatio);
            // Offsets are half the free space, rounded towards zero.
            const QRect target(
                QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2),
                size);
            painter.drawImage(target, picture);
            break;
        }
    }
    return canvas;
}

PictureLayout WallpaperLayout(const std::string& style) {
    if (style == "1") return PictureLayout::kTiled;
    if (style == "2") return PictureLayout::kStretched;
    return PictureLayout::kCentred;
}

BackgroundPicture::BackgroundPicture() : picture_(BuiltInBackground()) {}

bool BackgroundPicture::Load(const std::string& file_name, bool tile, bool stretch) {
    const QString name = platform::FromAnsi(file_name);
    if (file_name.empty() || !QFileInfo(name).isFile()) return false;
    // Decoded into a local first, so a failure leaves the current picture and layout untouched.
    const QImage loaded(name);
    if (loaded.isNull()) {
        platform::WriteLog("Cannot load the picture " + file_name, platform::kLogLimit);
        return false;
    }
    picture_ = loaded;
    // Tiling wins when both flags are set.
    layout_ = tile      ? PictureLayout::kTiled
              : stretch ? PictureLayout::kStretched
                        : PictureLayout::kCentred;
    return true;
}

QImage BuiltInBackground() {
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, QColor(20, 30, 60));
    gradient.setColorAt(1, QColor(0, 0, 0));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QColor(90, 110, 160));
    QFont font = painter.font();
    // A size in pixels keeps the text in proportion to the fixed 640x400 image, whatever the
    // screen's DPI.
    font.setPixelSize(72);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, "Orlo");
    return image;
}

}  // namespace orlo::client
