#include "metadata/CoverPicture.h"

#include "platform/AtomicFile.h"
#include "platform/FileEdit.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace {

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    bool CutOff = false;
};

void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1); }

// Quiet. Of the warnings, only "the data ended early" is remembered: libjpeg then paints the missing rest
// grey. Stray bytes before a marker or a bad code in one scan leave a picture worth showing and keeping.
void OnJpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    if (info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<TJpegError*>(info->err)->CutOff = true;
}

// Pictures larger than this are refused instead of allocating gigabytes from a forged header.
constexpr long long kMaxPixels = 50'000'000;

}   // namespace

bool DecodeJpeg(const QByteArray& bytes, int& width, int& height, QByteArray& rgb)
{
    if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8)
        return false;
    jpeg_decompress_struct info{};
    TJpegError error{};
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = OnJpegError;
    error.Manager.emit_message = OnJpegMessage;
    // Everything the jump can skip lives outside this frame's locals that change after setjmp.
    QByteArray* out = &rgb;
    if (setjmp(error.Jump)) {
        jpeg_destroy_decompress(&info);
        out->clear();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (static_cast<long long>(info.image_width) * info.image_height > kMaxPixels || info.image_width == 0 ||
        info.image_height == 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const int w = int(info.output_width), h = int(info.output_height), components = info.output_components;
    out->resize(qsizetype(w) * h * 3);
    QByteArray row(qsizetype(w) * components, Qt::Uninitialized);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row.data())};
        jpeg_read_scanlines(&info, rows, 1);
        uchar* dst = reinterpret_cast<uchar*>(out->data()) + qsizetype(y) * w * 3;
        const uchar* src = reinterpret_cast<const uchar*>(row.constData());
        if (cmyk) {
            // Adobe writes CMYK inverted; multiply back to RGB.
            for (int x = 0; x < w; ++x, src += 4, dst += 3) {
                dst[0] = uchar(src[0] * src[3] / 255);
                dst[1] = uchar(src[1] * src[3] / 255);
                dst[2] = uchar(src[2] * src[3] / 255);
            }
        } else if (components == 3) {
            std::memcpy(dst, src, size_t(w) * 3);
        } else {
            for (int x = 0; x < w; ++x, dst += 3)
                dst[0] = dst[1] = dst[2] = src[x];
        }
    }
    jpeg_finish_decompress(&info);
    // A cut-off cover is no cover; one that decodes with lesser warnings is shown as it decodes.
    const bool damaged = error.CutOff;
    jpeg_destroy_decompress(&info);
    if (damaged) {
        out->clear();
        return false;
    }
    width = w;
    height = h;
    return true;
}

QByteArray EncodeJpeg(int width, int height, const QByteArray& rgb, int quality)
{
    if (width <= 0 || height <= 0 || rgb.size() < qsizetype(width) * height * 3)
        return {};
    jpeg_compress_struct info{};
    TJpegError error{};
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = OnJpegError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(const_cast<char*>(rgb.constData())) +
                            qsizetype(info.next_scanline) * width * 3};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    QByteArray result(reinterpret_cast<const char*>(buffer), qsizetype(size));
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return result;
}

bool DecodePng(const QByteArray& bytes, int& width, int& height, QByteArray& rgb)
{
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.constData(), size_t(bytes.size())))
        return false;
    if (image.width == 0 || image.height == 0 || static_cast<long long>(image.width) * image.height > kMaxPixels) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    QByteArray out(qsizetype(PNG_IMAGE_SIZE(image)), Qt::Uninitialized);
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, out.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    rgb = std::move(out);
    return true;
}

void TCoverPicture::Clear()
{
    FBytes.clear();
    FPng = false;
    FPixels.clear();
    FWidth = FHeight = 0;
}

bool TCoverPicture::LoadFromJpeg(const QByteArray& bytes)
{
    int w = 0, h = 0;
    QByteArray pixels;
    if (!DecodeJpeg(bytes, w, h, pixels))
        return false;
    FBytes = bytes;
    FPng = false;
    FPixels = std::move(pixels);
    FWidth = w;
    FHeight = h;
    return true;
}

bool TCoverPicture::LoadFromBytes(const QByteArray& bytes)
{
    if (LoadFromJpeg(bytes))
        return true;
    int w = 0, h = 0;
    QByteArray pixels;
    if (!DecodePng(bytes, w, h, pixels))
        return false;
    FBytes = bytes;
    FPng = true;
    FPixels = std::move(pixels);
    FWidth = w;
    FHeight = h;
    return true;
}

bool TCoverPicture::LoadFromFile(const QString& path)
{
    QFile file(path);
    return OpenRegularFile(file) && LoadFromBytes(file.readAll());
}

bool TCoverPicture::LoadFromPixelsAsJpeg(int width, int height, const QByteArray& rgb, int quality)
{
    if (width <= 0 || height <= 0 || rgb.size() != qsizetype(width) * height * 3)
        return false;
    return LoadFromJpeg(EncodeJpeg(width, height, rgb, quality));
}

bool TCoverPicture::SetPixels(int width, int height, const QByteArray& rgb)
{
    if (width <= 0 || height <= 0 || rgb.size() != qsizetype(width) * height * 3)
        return false;
    FPixels = rgb;
    FWidth = width;
    FHeight = height;
    FBytes.clear();
    FPng = false;
    return true;
}

QByteArray TCoverPicture::JpegBytes(int quality) const
{
    if (!FBytes.isEmpty() && !FPng)
        return FBytes;
    return EncodeJpeg(FWidth, FHeight, FPixels, quality);
}

QByteArray TCoverPicture::Bytes(int quality) const { return FBytes.isEmpty() ? JpegBytes(quality) : FBytes; }

QByteArray TCoverPicture::MimeType() const
{
    return !FBytes.isEmpty() && FPng ? QByteArrayLiteral("image/png") : QByteArrayLiteral("image/jpeg");
}

QString TCoverPicture::Extension() const
{
    return !FBytes.isEmpty() && FPng ? QStringLiteral(".png") : QStringLiteral(".jpg");
}

bool TCoverPicture::SaveToFile(const QString& path, QString* error) const
{
    const QByteArray bytes = Bytes();
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("no picture");
        return false;
    }
    return WriteFileAtomically(path, bytes, error);
}

TCoverPicture& CoverPicture()
{
    static TCoverPicture picture;
    return picture;
}
