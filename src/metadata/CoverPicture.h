// The one picture that carries covers between files and windows. It holds JPEG or PNG: the bytes it was
// loaded from are written back untouched, so passing a cover through never costs quality nor changes its kind.
#pragma once

#include <QByteArray>
#include <QString>

class TCoverPicture {
public:
    bool IsEmpty() const { return FBytes.isEmpty() && FPixels.isEmpty(); }
    void Clear();

    // Decodes Bytes; false, with the picture unchanged, when they are not a JPEG that decodes (a PNG, say)
    // or the data ends before the picture does. A JPEG that decodes with lesser faults (stray bytes, a bad
    // code in one scan) is kept byte for byte and shows what decodes.
    bool LoadFromJpeg(const QByteArray& bytes);
    // The same for a JPEG or a PNG.
    bool LoadFromBytes(const QByteArray& bytes);
    bool LoadFromFile(const QString& path);
    // Replaces the picture by RGB pixels (3 bytes a pixel, rows without padding); it is encoded anew.
    bool SetPixels(int width, int height, const QByteArray& rgb);
    // Encodes RGB pixels to JPEG once and holds that JPEG as if it had been loaded: every later write
    // stores these bytes, and the pixels are what they decode to.
    bool LoadFromPixelsAsJpeg(int width, int height, const QByteArray& rgb, int quality);

    // The JPEG of the picture: the loaded bytes of a JPEG not changed since, else a new encoding.
    QByteArray JpegBytes(int quality = 90) const;
    // The picture as it is stored: the loaded bytes when it was not changed since, else a new JPEG.
    QByteArray Bytes(int quality = 90) const;
    // "image/jpeg" or "image/png", of Bytes.
    QByteArray MimeType() const;
    // ".jpg" or ".png", of Bytes.
    QString Extension() const;
    // Writes Bytes to Path through an atomic replace.
    bool SaveToFile(const QString& path, QString* error = nullptr) const;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // RGB, 3 bytes a pixel.
    const QByteArray& Pixels() const { return FPixels; }

private:
    QByteArray FBytes;   // as loaded; empty once the pixels changed
    bool FPng = false;   // FBytes holds a PNG
    QByteArray FPixels;
    int FWidth = 0;
    int FHeight = 0;
};

// The shared picture of the process.
TCoverPicture& CoverPicture();

// JPEG decoding and encoding over libjpeg, without the picture object.
bool DecodeJpeg(const QByteArray& bytes, int& width, int& height, QByteArray& rgb);
QByteArray EncodeJpeg(int width, int height, const QByteArray& rgb, int quality);
// PNG decoding over libpng, to RGB (transparency laid over white).
bool DecodePng(const QByteArray& bytes, int& width, int& height, QByteArray& rgb);
