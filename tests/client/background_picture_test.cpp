/*
 * Checks how a background picture is laid out, how a wallpaper style picks the layout and how a
 * picture file is loaded. The expected pixels come from the formula in Source and not from a
 * stored image, so a wrong offset or scale shows as a wrong colour at a known place.
 * RenderBackground is tested directly first; the load test then uses it as the reference for what
 * BackgroundPicture renders.
 */
#include "client/background_picture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <functional>

#include "platform/os/log_file.h"
#include "tests/client/test_application.h"
#include "tests/support/temp_folder.h"

namespace orlo::client {
namespace {

// A 2 x 3 picture whose six pixels all differ.
QRgb Source(int x, int y) {
    // All channels stay within 0 to 255 for x 0 to 1 and y 0 to 2: pixel (0, 0) is 40, 30, 200 and
    // pixel (1, 2) is 140, 170, 120.
    return qRgb(40 + 100 * x, 30 + 70 * y, 200 - 50 * y + 20 * x);
}
QImage SourcePicture(int scale = 1) {
    QImage picture(2 * scale, 3 * scale, QImage::Format_RGB32);
    // Each source pixel becomes a block of scale x scale equal pixels, so halving a picture made
    // with scale 2 can give back the exact source colours.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, Source(x / scale, y / scale));
    return picture;
}

// Tiling draws through a pixmap, which needs the application object.
class BackgroundPictureTest : public ::testing::Test {
  protected:
    test::TestApplication<QGuiApplication> application_;
};

// Each layout against pixels worked out from the 2 x 3 picture alone.
TEST_F(BackgroundPictureTest, LayoutsAgainstComputedPixels) {
    const QRgb black = qRgb(0, 0, 0);
    struct Case {
        const char* shows;
        QImage picture;
        QSize area;
        PictureLayout layout;
        std::function<QRgb(int, int)> expected;
    };
    // The areas are chosen to leave remainders: 7 x 8 holds three whole tiles and one column
    // across, two whole tiles and two rows down.
    const Case cases[] = {
        {"tiled from the top left, cut at the edges",
         SourcePicture(),
         {7, 8},
         PictureLayout::kTiled,
         [](int x, int y) { return Source(x % 2, y % 3); }},
        {"stretched to twice its size",
         SourcePicture(),
         {4, 6},
         PictureLayout::kStretched,
         [](int x, int y) { return Source(x / 2, y / 2); }},
        {"stretched out of proportion",
         SourcePicture(),
         {6, 3},
         PictureLayout::kStretched,
         [](int x, int y) { return Source(x / 3, y); }},
        {"centred at its own size, offsets rounded down",
         SourcePicture(),
         {7, 6},
         PictureLayout::kCentred,
         [=](int x, int y) {
             const int left = 2, top = 1;  // (7 - 2) / 2, (6 - 3) / 2
             const bool inside = x >= left && x < left + 2 && y >= top && y < top + 3;
             return inside ? Source(x - left, y - top) : black;
         }},
        {"centred and scaled down keeping proportions",
         SourcePicture(2),
         {8, 3},
         PictureLayout::kCentred,
         [=](int x, int y) {
             const int left = 3;  // 4 x 6 halves to 2 x 3, (8 - 2) / 2
             return x >= left && x < left + 2 ? Source(x - left, y) : black;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const QImage shown = RenderBackground(c.picture, c.area, c.layout);
        // The size is settled first, because pixel() below is valid only inside the picture.
        ASSERT_EQ(shown.size(), c.area);
        for (int y = 0; y < c.area.height(); ++y)
            for (int x = 0; x < c.area.width(); ++x)
                ASSERT_EQ(shown.pixel(x, y), c.expected(x, y)) << "at " << x << "," << y;
    }
}

TEST(BackgroundPicture, WallpaperStyleChoosesLayout) {
    EXPECT_EQ(WallpaperLayout("1"), PictureLayout::kTiled);
    EXPECT_EQ(WallpaperLayout("2"), PictureLayout::kStretched);
    // The style is compared as a whole string: neither a leading blank nor a further digit counts
    // as "2".
    for (const char* other : {"", "0", "10", " 2", "22"})
        EXPECT_EQ(WallpaperLayout(other), PictureLayout::kCentred) << other;
}

// A missing or unreadable file keeps the picture shown; a readable one
// replaces it with the layout asked for.
TEST_F(BackgroundPictureTest, LoadKeepsThePictureOnFailure) {
    test::TempFolder folder;
    platform::OverrideLogFileName(folder.File("client.log"));
    BackgroundPicture background;
    // Rendered before the first Load, this is the reference that shows whether a failed load
    // changed anything.
    const QImage built_in = background.Render({40, 30});
    EXPECT_FALSE(background.Load(folder.File("missing.png"), true, false));
    EXPECT_FALSE(background.Load("", true, false));
    const std::string broken = folder.File("broken.png");
    {
        // The file's destructor at the end of this block closes it, so the bytes are on disk
        // before Load reads them.
        QFile file(QString::fromStdString(broken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    EXPECT_FALSE(background.Load(broken, true, false));
    EXPECT_EQ(background.Render({40, 30}), built_in);

    const std::string good = folder.File("room.png");
    // PNG keeps the pixels exactly, which the comparison of whole images below relies on.
    ASSERT_TRUE(SourcePicture().save(QString::fromStdString(good)));
    EXPECT_TRUE(background.Load(good, true, true)) << "tiling wins over stretching";
    EXPECT_EQ(background.Layout(), PictureLayout::kTiled);
    EXPECT_EQ(background.Render({2, 3}),
              RenderBackground(SourcePicture(), {2, 3}, PictureLayout::kTiled));
    // With tiling off the same file now gives the stretched layout, so a second Load replaces the
    // layout too.
    EXPECT_TRUE(background.Load(good, false, true));
    EXPECT_EQ(background.Layout(), PictureLayout::kStretched);
    platform::OverrideLogFileName("");
}

}  // namespace
}  // namespace orlo::client
