// The shared cover picture: JPEG in, the same JPEG out unless it was changed; anything else is no picture.
#include "metadata/CoverPicture.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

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

}  // namespace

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
    QByteArray red(8 * 4 * 3, 0);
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
