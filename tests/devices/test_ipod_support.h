// iPods for tests: folders prepared by libgpod itself, their databases read back by libgpod, and tagged
// songs with covers made by the real encoders and taggers.
#pragma once

#include "metadata/CoverPicture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <vector>

// GLib names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
extern "C" {
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gpod/itdb.h>
}
#pragma pop_macro("signals")

namespace ipod_test {

// A fresh iPod of Model ("MA450" video, "MA477" Nano 2G) in Folder.
inline bool MakeIPod(const QString& folder, const char* model, const char* name = "Тестовый iPod")
{
    QDir().mkpath(folder);
    GError* error = nullptr;
    const bool ok = itdb_init_ipod(QFile::encodeName(folder).constData(), model, name, &error);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    return ok;
}

// A Classic: its SysInfo names the model and the FirewireGuid the database checksum needs.
inline bool MakeClassic(const QString& folder)
{
    QDir().mkpath(folder + QStringLiteral("/iPod_Control/Device"));
    if (!testing_support::WriteFileBytes(folder + QStringLiteral("/iPod_Control/Device/SysInfo"),
                                         "ModelNumStr: xB029\nFirewireGuid: 0x000A27001B2C3D4E\n"))
        return false;
    return MakeIPod(folder, nullptr, "Classic");
}

// Overwrites the SysInfo of an iPod so that it reads as another model.
inline void SetSysInfo(const QString& folder, const QByteArray& text)
{
    QDir().mkpath(folder + QStringLiteral("/iPod_Control/Device"));
    testing_support::WriteFileBytes(folder + QStringLiteral("/iPod_Control/Device/SysInfo"), text);
}

struct TDbTrack {
    QString Title, Artist, Album, Genre, Composer, Comment, FileType, File;
    QString AlbumArtist, SortArtist, SortAlbumArtist, SortAlbum, SortTitle;
    int Track = 0, Tracks = 0, Disc = 0, Discs = 0, Compilation = 0, BPM = 0, Year = 0, LengthMs = 0;
    bool Artwork = false;
    int ArtworkWidth = 0;
};

// The master playlist's tracks as libgpod reads them from the folder.
inline std::vector<TDbTrack> ReadDb(const QString& folder)
{
    std::vector<TDbTrack> tracks;
    GError* error = nullptr;
    Itdb_iTunesDB* db = itdb_parse(QFile::encodeName(folder).constData(), &error);
    if (!db) {
        ADD_FAILURE() << "libgpod cannot read " << folder.toStdString() << ": " << (error ? error->message : "");
        if (error)
            g_error_free(error);
        return tracks;
    }
    for (GList* l = itdb_playlist_mpl(db)->members; l; l = l->next) {
        auto* t = static_cast<Itdb_Track*>(l->data);
        TDbTrack r;
        r.Title = QString::fromUtf8(t->title);
        r.Artist = QString::fromUtf8(t->artist);
        r.Album = QString::fromUtf8(t->album);
        r.Genre = QString::fromUtf8(t->genre);
        r.Composer = QString::fromUtf8(t->composer);
        r.Comment = QString::fromUtf8(t->comment);
        r.FileType = QString::fromUtf8(t->filetype);
        r.AlbumArtist = QString::fromUtf8(t->albumartist);
        r.SortArtist = QString::fromUtf8(t->sort_artist);
        r.SortAlbumArtist = QString::fromUtf8(t->sort_albumartist);
        r.SortAlbum = QString::fromUtf8(t->sort_album);
        r.SortTitle = QString::fromUtf8(t->sort_title);
        r.Track = t->track_nr;
        r.Tracks = t->tracks;
        r.Disc = t->cd_nr;
        r.Discs = t->cds;
        r.Compilation = t->compilation;
        r.BPM = t->BPM;
        r.Year = t->year;
        r.LengthMs = t->tracklen;
        gchar* file = itdb_filename_on_ipod(t);
        r.File = file ? QFile::decodeName(file) : QString();
        g_free(file);
        r.Artwork = itdb_track_has_thumbnails(t);
        if (r.Artwork) {
            if (gpointer pixbuf = itdb_track_get_thumbnail(t, -1, -1)) {
                r.ArtworkWidth = gdk_pixbuf_get_width(static_cast<GdkPixbuf*>(pixbuf));
                g_object_unref(pixbuf);
            }
        }
        tracks.push_back(r);
    }
    itdb_free(db);
    return tracks;
}

// A red square as a JPEG file.
inline QString MakeCoverJpeg(const QString& path, int size = 200)
{
    QByteArray rgb;
    for (int i = 0; i < size * size; ++i)
        rgb.append(char(220)).append(char(30)).append(char(40));
    testing_support::WriteFileBytes(path, EncodeJpeg(size, size, rgb, 90));
    return path;
}

// A tagged MP3 with a cover, by lame.
inline bool MakeTaggedMp3(const QString& path, const QString& title, const QString& artist, const QString& album,
                          const QString& track, const QString& cover)
{
    QStringList extra{QStringLiteral("--tt"),        title,
                      QStringLiteral("--ta"),        artist,
                      QStringLiteral("--tl"),        album,
                      QStringLiteral("--tn"),        track,
                      QStringLiteral("--ty"),        QStringLiteral("2004"),
                      QStringLiteral("--tg"),        QStringLiteral("Rock"),
                      QStringLiteral("--id3v2-only")};
    if (!cover.isEmpty())
        extra << QStringLiteral("--ti") << cover;
    return testing_support::MakeMp3(path, 1.0, extra);
}

// A tagged FLAC with a cover, by flac and metaflac.
inline bool MakeTaggedFlac(const QString& path, double seconds, const QStringList& tags, const QString& cover)
{
    if (!testing_support::MakeFlac(path, seconds))
        return false;
    QStringList args;
    for (const QString& t : tags)
        args << QStringLiteral("--set-tag=") + t;
    if (!cover.isEmpty())
        args << QStringLiteral("--import-picture-from=") + cover;
    args << path;
    const auto r = testing_support::Run(QStringLiteral("metaflac"), args);
    EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
    return r.Ok();
}

}   // namespace ipod_test
