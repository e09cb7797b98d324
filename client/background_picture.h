// The lock window's background: a picture laid out over the window's area
// tiled from the top left, stretched to the area, or centred (a larger
// picture scaled down keeping its proportions, a smaller one at its own
// size). What the picture leaves free stays black. Rendering is a pure
// function of the picture, the area and the layout.
#pragma once

#include <QImage>
#include <QSize>
#include <string>

namespace orlo::client {

enum class PictureLayout { kCentred, kStretched, kTiled };

// The area's image, black where the picture does not reach.
QImage RenderBackground(const QImage& picture, QSize area, PictureLayout layout);

// The layout the wallpaper style names: "1" tiles, "2" stretches, anything
// else centres.
PictureLayout WallpaperLayout(const std::string& style);

// The picture a lock window shows. Load keeps the current picture when the
// file does not exist, cannot be read, or (tiled) has no width or height;
// such failures are logged. The built-in picture is shown stretched.
class BackgroundPicture {
  public:
    BackgroundPicture();

    // LoadBackgroundPicture: true when the picture was replaced.
    bool Load(const std::string& file_name, bool tile, bool stretch);
    QImage Render(QSize area) const { return RenderBackground(picture_, area, layout_); }
    PictureLayout Layout() const { return layout_; }

  private:
    QImage picture_;
    PictureLayout layout_ = PictureLayout::kStretched;
};

// The built-in picture: a dark gradient with the program's name.
QImage BuiltInBackground();

}  // namespace orlo::client
