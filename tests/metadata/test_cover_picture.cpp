// The shared cover picture: JPEG or PNG in, the same bytes out unless it was changed; anything else is no
// picture.
#include "metadata/CoverPicture.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

using namespace testing_support;

namespace {

QByteArray MakePicture(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    const TRunResult r = Run(RequireTool(QStringLiteral("ffmpeg")),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                              QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48"),
                              QStringLiteral("-frames:v"), QStringLiteral("1"), path});
    EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
    return ReadFileBytes(path);
}

// A progressive JPEG of a smooth 64x48 pattern, as cameras and web sites save them.
QByteArray ProgressiveJpeg()
{
    const int width = 64, height = 48;
    QByteArray rgb(qsizetype(width) * height * 3, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char* p = rgb.data() + (qsizetype(y) * width + x) * 3;
            p[0] = char(x * 4);
            p[1] = char(y * 5);
            p[2] = char(128);
        }
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(rgb.data()) + size_t(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    QByteArray jpeg(reinterpret_cast<const char*>(buffer), qsizetype(size));
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return jpeg;
}

// Mean difference per channel between two pictures of the same size.
double MeanDifference(const QByteArray& a, const QByteArray& b)
{
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return sum / double(a.size());
}

}   // namespace

TEST(CoverPicture, PassesLoadedJpegBytesThroughUntouched)
{
    QTemporaryDir dir;
    const QByteArray jpeg = MakePicture(dir, QStringLiteral("c.jpg"));
    TCoverPicture picture;
    ASSERT_TRUE(picture.LoadFromJpeg(jpeg));
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Height(), 48);
    EXPECT_EQ(picture.Pixels().size(), 64 * 48 * 3);
    EXPECT_EQ(picture.JpegBytes(), jpeg);   // no re-encoding, no loss
    const QString out = dir.filePath(QStringLiteral("out.jpg"));
    ASSERT_TRUE(picture.SaveToFile(out));
    EXPECT_EQ(ReadFileBytes(out), jpeg);
}

TEST(CoverPicture, ChangedPixelsAreEncodedAnew)
{
    TCoverPicture picture;
    QByteArray red(8LL * 4 * 3, 0);
    for (int i = 0; i < red.size(); i += 3)
        red[i] = char(255);
    ASSERT_TRUE(picture.SetPixels(8, 4, red));
    const QByteArray jpeg = picture.JpegBytes();
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    TCoverPicture again;
    ASSERT_TRUE(again.LoadFromJpeg(jpeg));
    EXPECT_EQ(again.Width(), 8);
    EXPECT_NEAR(uchar(again.Pixels()[0]), 255, 8);
    EXPECT_NEAR(uchar(again.Pixels()[1]), 0, 8);
    EXPECT_FALSE(picture.SetPixels(8, 4, red.left(10)));
}

TEST(CoverPicture, WhatIsNotAJpegLeavesThePictureAlone)
{
    QTemporaryDir dir;
    const QByteArray jpeg = MakePicture(dir, QStringLiteral("c.jpg"));
    const QByteArray png = MakePicture(dir, QStringLiteral("c.png"));
    TCoverPicture picture;
    ASSERT_TRUE(picture.LoadFromJpeg(jpeg));
    const QByteArray cases[] = {png, jpeg.left(jpeg.size() / 3), QByteArray("\xFF\xD8\xFF", 3), QByteArray()};
    for (const QByteArray& bad : cases) {
        EXPECT_FALSE(picture.LoadFromJpeg(bad)) << bad.size();
        EXPECT_EQ(picture.JpegBytes(), jpeg);
    }
    // A header announcing an absurd size is refused before anything is allocated.
    QByteArray forged = jpeg;
    const qsizetype sof = forged.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    forged[sof + 5] = char(0xFF);
    forged[sof + 6] = char(0xFF);
    forged[sof + 7] = char(0xFF);
    forged[sof + 8] = char(0xFF);
    EXPECT_FALSE(picture.LoadFromJpeg(forged));
    EXPECT_FALSE(TCoverPicture().SaveToFile(dir.filePath(QStringLiteral("none.jpg"))));
}

// Covers that libjpeg decodes with a warning only counted as no cover: stray bytes before the end marker (a
// common encoder fault), stray bytes between header segments, a progressive JPEG whose last scan has a bad
// byte. They are kept byte for byte and show what decodes, which is close to the sound picture.
TEST(CoverPicture, CoverThatDecodesWithOnlyAWarningWasNoCover)
{
    QTemporaryDir dir;
    const QByteArray baseline = MakePicture(dir, QStringLiteral("c.jpg"));
    const QByteArray progressive = ProgressiveJpeg();
    const auto strayBeforeEnd = [](QByteArray jpeg) {
        return jpeg.insert(jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2)), QByteArray(200, char(0x55)));
    };
    const auto strayBeforeTables = [](QByteArray jpeg) {
        return jpeg.insert(jpeg.indexOf(QByteArray("\xFF\xDB", 2)), QByteArray(2, '\0'));
    };
    // The middle byte of the last scan's data.
    const auto faultInLastScan = [](QByteArray jpeg) {
        const qsizetype sos = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
        const qsizetype start = sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
        const qsizetype middle = (start + jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2))) / 2;
        jpeg[middle] = char(uchar(jpeg[middle]) ^ 0x5A);
        if (uchar(jpeg[middle]) == 0xFF)
            jpeg[middle] = char(0xFE);
        return jpeg;
    };
    struct TCase {
        const char* Fault;
        QByteArray Sound;
        QByteArray Damaged;
    };
    const TCase cases[] = {
        {"stray bytes before the end marker", baseline, strayBeforeEnd(baseline)},
        {"stray bytes before the tables", baseline, strayBeforeTables(baseline)},
        {"progressive, bad byte in the last scan", progressive, faultInLastScan(progressive)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault);
        ASSERT_NE(c.Damaged, c.Sound);
        TCoverPicture sound, damaged;
        ASSERT_TRUE(sound.LoadFromJpeg(c.Sound));
        EXPECT_TRUE(damaged.LoadFromJpeg(c.Damaged));
        if (damaged.IsEmpty())
            continue;
        EXPECT_EQ(damaged.JpegBytes(), c.Damaged);
        EXPECT_EQ(damaged.Width(), sound.Width());
        EXPECT_EQ(damaged.Height(), sound.Height());
        EXPECT_LT(MeanDifference(damaged.Pixels(), sound.Pixels()), 8.0);
    }
}

// A picture made from pixels (a PNG turned into a cover) is encoded once: what is written later is exactly
// those bytes, however often it is asked for.
TEST(CoverPicture, PixelsLoadedAsJpegAreEncodedOnce)
{
    QByteArray rgb(40LL * 30 * 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < rgb.size(); ++i)
        rgb[i] = char(i * 7);
    TCoverPicture picture;
    ASSERT_TRUE(picture.LoadFromPixelsAsJpeg(40, 30, rgb, 92));
    const QByteArray first = picture.JpegBytes();
    ASSERT_TRUE(first.startsWith("\xFF\xD8"));
    EXPECT_EQ(picture.JpegBytes(95), first);
    TCoverPicture again;
    ASSERT_TRUE(again.LoadFromJpeg(first));
    EXPECT_EQ(again.Pixels(), picture.Pixels());
    EXPECT_FALSE(picture.LoadFromPixelsAsJpeg(40, 30, rgb.left(100), 92));
    EXPECT_EQ(picture.JpegBytes(), first);
}

// A PNG cover stays a PNG: the bytes loaded are the bytes stored and saved, and only a caller that needs
// JPEG (an iPod) gets an encoding of it.
TEST(CoverPicture, PngIsKeptAsPngAndReportsItsKind)
{
    QTemporaryDir dir;
    const QByteArray jpeg = MakePicture(dir, QStringLiteral("c.jpg"));
    const QByteArray png = MakePicture(dir, QStringLiteral("c.png"));
    TCoverPicture picture;
    ASSERT_TRUE(picture.LoadFromBytes(png));
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(picture.Height(), 48);
    EXPECT_EQ(picture.Bytes(), png);
    EXPECT_EQ(picture.MimeType(), QByteArray("image/png"));
    EXPECT_EQ(picture.Extension(), QStringLiteral(".png"));
    const QString out = dir.filePath(QStringLiteral("out.png"));
    ASSERT_TRUE(picture.SaveToFile(out));
    EXPECT_EQ(ReadFileBytes(out), png);
    ASSERT_TRUE(picture.JpegBytes().startsWith("\xFF\xD8"));
    // The PNG and the JPEG show the same test pattern.
    TCoverPicture fromJpeg;
    ASSERT_TRUE(fromJpeg.LoadFromBytes(jpeg));
    EXPECT_EQ(fromJpeg.MimeType(), QByteArray("image/jpeg"));
    EXPECT_LT(MeanDifference(picture.Pixels(), fromJpeg.Pixels()), 8.0);
    ASSERT_TRUE(picture.LoadFromFile(dir.filePath(QStringLiteral("c.png"))));
    EXPECT_EQ(picture.Bytes(), png);
    // Changed pixels are no longer the PNG.
    ASSERT_TRUE(picture.SetPixels(2, 2, QByteArray(12, char(9))));
    EXPECT_EQ(picture.MimeType(), QByteArray("image/jpeg"));
    EXPECT_TRUE(picture.Bytes().startsWith("\xFF\xD8"));
}

TEST(CoverPicture, DamagedPngLeavesThePictureAlone)
{
    QTemporaryDir dir;
    const QByteArray png = MakePicture(dir, QStringLiteral("c.png"));
    QByteArray forged = png;   // a width of 2^31 - 1 in IHDR
    forged.replace(16, 4, QByteArray("\x7F\xFF\xFF\xFF", 4));
    const QByteArray cases[] = {png.left(png.size() / 2), png.left(20), forged, QByteArray("\x89PNG\r\n\x1a\n")};
    TCoverPicture picture;
    ASSERT_TRUE(picture.LoadFromBytes(png));
    for (const QByteArray& bad : cases) {
        EXPECT_FALSE(picture.LoadFromBytes(bad)) << bad.size();
        EXPECT_EQ(picture.Bytes(), png);
    }
}
