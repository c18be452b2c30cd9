// Short sound files of every format the converter reads, made by the real tools, and what the peer tools
// say about a converted file: does ffmpeg decode it, how long it plays, which tags and cover mutagen sees.
#pragma once

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace audio_fixtures {

using namespace testing_support;

inline bool Ffmpeg(const QStringList& arguments)
{
    const TRunResult r = Run(RequireTool(QStringLiteral("ffmpeg")),
                             QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                         QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                                 arguments);
    EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
    return r.Ok();
}

// A source of the format its extension names (".m4a" takes Codec "aac" or "alac"), Seconds long.
inline bool MakeSource(const QString& path, double seconds, const QString& codec = QString())
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("wav"))
        return MakeWav(path, seconds);
    if (ext == QLatin1String("mp3"))
        return MakeMp3(path, seconds);
    if (ext == QLatin1String("flac"))
        return MakeFlac(path, seconds);
    if (ext == QLatin1String("ogg"))
        return MakeOggVorbis(path, seconds);
    if (ext == QLatin1String("opus"))
        return MakeOpus(path, seconds);
    if (ext == QLatin1String("m4a"))
        return MakeM4a(path, seconds, codec.isEmpty() ? QStringLiteral("aac") : codec);
    const QString wav = path + QStringLiteral(".src.wav");
    if (!MakeWav(wav, seconds))
        return false;
    bool ok = false;
    if (ext == QLatin1String("wma")) {
        ok = Ffmpeg({QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("wmav2"), path});
    } else if (ext == QLatin1String("ape")) {
        const TRunResult r = Run(RequireTool(QStringLiteral("java")),
                                 {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"),
                                  QStringLiteral("c2000"), wav, path});
        ok = r.Ok() && QFileInfo(path).size() > 0;
        EXPECT_TRUE(ok) << r.Output.toStdString();
    }
    QFile::remove(wav);
    return ok;
}

// Play time of what ffmpeg decodes (encoder delay and padding removed where the file says so), -1 when it
// cannot tell.
inline double ProbeDuration(const QString& path)
{
    const TRunResult r =
        Run(RequireTool(QStringLiteral("ffmpeg")),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-progress"),
             QStringLiteral("pipe:1"), QStringLiteral("-nostats"), QStringLiteral("-i"), path, QStringLiteral("-f"),
             QStringLiteral("null"), QStringLiteral("-")});
    double seconds = -1;
    for (const QString& line : r.StdOut.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("out_time_us=")))
            seconds = double(line.mid(12).trimmed().toLongLong()) / 1e6;
    }
    return r.Ok() ? seconds : -1;
}

inline QString ProbeCodec(const QString& path)
{
    const TRunResult r =
        Run(RequireTool(QStringLiteral("ffprobe")),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
             QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
             QStringLiteral("default=nw=1:nk=1"), path});
    return r.StdOut.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// True when ffmpeg decodes the whole file without an error message.
inline bool DecodesCleanly(const QString& path)
{
    const TRunResult r =
        Run(RequireTool(QStringLiteral("ffmpeg")),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    EXPECT_TRUE(r.Ok() && r.Output.trimmed().isEmpty()) << path.toStdString() << ": " << r.Output.toStdString();
    return r.Ok() && r.Output.trimmed().isEmpty();
}

// One frame of the codec a file extension stands for, in seconds at 44.1 kHz; lossless formats keep samples.
inline double FrameSeconds(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("mp3"))
        return 1152 / 44100.0;
    if (ext == QLatin1String("ogg"))
        return 2048 / 44100.0;
    // ffmpeg's WMA encoder adds a whole frame of its own at the start as well.
    if (ext == QLatin1String("wma"))
        return 2 * 2048 / 44100.0;
    if (ext == QLatin1String("opus"))
        return 0.020;
    if (ext == QLatin1String("m4a"))
        return 1024 / 44100.0;
    return 0.001;
}

// Title, artist and album as mutagen reads them, and the SHA-256 of the first cover picture's bytes.
struct TPeerTags {
    QString Title, Artist, Album, CoverHash;
};

inline TPeerTags MutagenTags(const QString& path)
{
    static const char* const script = R"(
import sys, hashlib, base64, struct, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
t = f.tags if f is not None else None
title = artist = album = ''
cover = b''
def first(v):
    if isinstance(v, list):
        v = v[0] if v else ''
    return str(v)
name = type(f).__name__
if t is None:
    pass
elif hasattr(t, 'getall') and name in ('MP3', 'WAVE', 'EasyMP3', 'ID3FileType'):
    title = first(t['TIT2'].text) if 'TIT2' in t else ''
    artist = first(t['TPE1'].text) if 'TPE1' in t else ''
    album = first(t['TALB'].text) if 'TALB' in t else ''
    pics = t.getall('APIC')
    cover = pics[0].data if pics else b''
elif name == 'MP4':
    title, artist, album = (first(t.get(k, '')) for k in ('\xa9nam', '\xa9ART', '\xa9alb'))
    cover = bytes(t['covr'][0]) if 'covr' in t else b''
elif name in ('MonkeysAudio', 'APEv2File'):
    title, artist, album = (str(t[k]) if k in t else '' for k in ('Title', 'Artist', 'Album'))
    if 'Cover Art (Front)' in t:
        cover = t['Cover Art (Front)'].value.split(b'\0', 1)[1]
elif name == 'ASF':
    title, artist, album = (first(t.get(k, '')) for k in ('Title', 'Author', 'WM/AlbumTitle'))
    if 'WM/Picture' in t:
        v = t['WM/Picture'][0].value
        size = struct.unpack_from('<I', v, 1)[0]
        p = 5
        for _ in range(2):
            while v[p:p+2] != b'\0\0':
                p += 2
            p += 2
        cover = v[p:p+size]
else:
    title, artist, album = (first(t.get(k, '')) for k in ('title', 'artist', 'album'))
    if hasattr(f, 'pictures') and f.pictures:
        cover = f.pictures[0].data
    elif 'metadata_block_picture' in t:
        cover = Picture(base64.b64decode(t['metadata_block_picture'][0])).data
print(title); print(artist); print(album)
print(hashlib.sha256(cover).hexdigest() if cover else '')
)";
    const TRunResult r = RunPython(QString::fromUtf8(script), {path});
    const QStringList lines = r.StdOut.split(QLatin1Char('\n'));
    TPeerTags tags;
    if (lines.size() >= 4) {
        tags.Title = lines[0];
        tags.Artist = lines[1];
        tags.Album = lines[2];
        tags.CoverHash = lines[3];
    }
    return tags;
}

inline QString Sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A JPEG made by ffmpeg.
inline QByteArray MakeJpeg(const QString& path)
{
    Ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=32x24"),
            QStringLiteral("-frames:v"), QStringLiteral("1"), path});
    return ReadFileBytes(path);
}

// Files left in a folder (hidden ones too), names only.
inline QStringList Leftovers(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A program named Name in Folder that runs Body (a shell script).
inline void WriteStub(const QString& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder + QLatin1Char('/') + name;
    WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Sets PATH for the life of the object.
class TPathOverride {
public:
    explicit TPathOverride(const QString& path) : FOld(qgetenv("PATH")) { qputenv("PATH", path.toUtf8()); }
    ~TPathOverride() { qputenv("PATH", FOld); }

private:
    QByteArray FOld;
};

}   // namespace audio_fixtures
