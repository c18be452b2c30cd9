// The VK audio methods: the user's tracks and albums listed into cached replies that cursors read, searches,
// adding, moving, editing, album upkeep, upload and download. Edits are written into the cached replies so
// that the lists stay current without a new listing. Failures raise the errors of VKRequest.h.
#pragma once

#include "vk/VKRequest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

enum TVKAudioSearchSort { vkasDate = 0, vkasDuration = 1, vkasPopularity = 2 };

// Percent of the running transfer; setting Abort stops it.
using TOnDownload = std::function<void(int percent, bool& abort)>;

// The cached reply a cursor reads, shared by a list and its cursor.
struct TVKCache {
    QJsonObject JSON;
    QJsonArray Response() const { return JSON.value(QStringLiteral("response")).toArray(); }
    void SetResponse(const QJsonArray& response) { JSON.insert(QStringLiteral("response"), response); }
};

class TVKTrack {
public:
    TVKTrack(TVKConnection& connection, TVKCache& cache) : FConnection(connection), FCache(cache) {}

    // Reads the element at Index of the cached reply; forgets lyrics set since the last load.
    void Load();
    int Index = 0;

    const QString& Artist() const { return FArtist; }
    void SetArtist(const QString& artist) { FArtist = artist; }
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }
    int Genre() const { return FGenre; }
    void SetGenre(int genre) { FGenre = genre; }
    qint64 AlbumID() const { return FAlbumID; }
    int Duration() const { return FDuration; }
    qint64 OwnerID() const { return FOwnerID; }
    qint64 aid() const { return FID; }
    const QString& URL() const { return FURL; }
    qint64 LyricsID() const { return FLyricsID; }
    // The lyrics from VK (lines end in CR LF); empty without a request when the track has none.
    QString Lyrics();
    // Lyrics the next Save sends.
    void SetLyrics(const QString& text);

    // audio.edit with artist, title, genre (and lyrics when set since the last load); the cached element
    // follows.
    void Save();

private:
    TVKConnection& FConnection;
    TVKCache& FCache;
    QString FArtist, FTitle, FURL, FLyricsText;
    int FGenre = 0, FDuration = 0;
    qint64 FAlbumID = 0, FOwnerID = 0, FID = 0, FLyricsID = 0;
    bool FLyricsFlag = false;
};

class TVKTracks {
public:
    explicit TVKTracks(TVKConnection& connection) : FConnection(connection), FTrack(connection, FCache) {}
    TVKTracks(const TVKTracks&) = delete;
    TVKTracks& operator=(const TVKTracks&) = delete;

    // audio.get: the user's tracks.
    void Get();
    // audio.search: Count results from Offset; CountResponse is the total VK counts.
    void Search(const QString& q, bool autoComplete, bool lyrics, bool performerOnly, TVKAudioSearchSort sort,
                int offset, int count);
    int Count() const { return FCount; }
    int CountResponse() const { return FCountResponse; }
    bool IsSearch() const { return FSearch; }
    // The one cursor, placed on track Index of the last listing; Load it before reading.
    TVKTrack& GetTrack(int index);

    // audio.add; GroupID only when > 0.
    void Add(qint64 audioID, qint64 ownerID, qint64 groupID = 0);
    void Add(int index, qint64 groupID = 0);
    // audio.moveToAlbum; AlbumID 0 takes the tracks out of their album. Nothing is sent for no ids.
    void MoveToAlbum(qint64 albumID, const QList<qint64>& audioIDs);

    // Track Index into FileName. The data goes to a temporary beside it, which gets its name only when
    // complete: FileName, or "FileName (N)" when another file took the name meanwhile (SavedAs gets it); an
    // error or a stop leaves no file. False when stopped through OnDownload; raises on errors.
    bool Download(int index, const QString& fileName, QString* savedAs = nullptr);
    // audio.getUploadServer, the file posted there, audio.save; the saved track's object.
    QJsonObject Upload(const QString& fileName);
    TOnDownload OnDownload;

    // Every listed track is VK's stand-in for closed audio methods.
    bool OnlyPlaceholders() const;
    // The cached tracks of AlbumID are without album (after the album was deleted).
    void ClearCachedAlbum(qint64 albumID);

private:
    TVKConnection& FConnection;
    TVKCache FCache;
    TVKTrack FTrack;
    int FCount = 0;
    int FCountResponse = 0;
    bool FSearch = false;
};

class TVKAlbum {
public:
    TVKAlbum(TVKConnection& connection, TVKCache& cache) : FConnection(connection), FCache(cache) {}
    qint64 OwnerID() const;
    qint64 AlbumID() const;
    QString Title() const;
    // audio.editAlbum; its answer is not examined, the cached title changes.
    void SetTitle(const QString& title);
    int Index = 0;

private:
    QJsonObject Element() const;
    TVKConnection& FConnection;
    TVKCache& FCache;
};

class TVKAlbums {
public:
    explicit TVKAlbums(TVKConnection& connection) : FConnection(connection), FAlbum(connection, FCache) {}
    TVKAlbums(const TVKAlbums&) = delete;
    TVKAlbums& operator=(const TVKAlbums&) = delete;

    // audio.getAlbums, 100 a page, from 1.
    void Get(int page = 1);
    int Count() const { return FCount; }
    // Pages of 100 albums the user has (at least 1).
    int Page() const { return FPage; }
    // The cursor on album Index of the cached page.
    TVKAlbum& GetAlbum(int index);
    QString GetTitleByID(qint64 albumID) const;
    // Letter case ignored; 0 for none.
    qint64 GetIDByTitle(const QString& title) const;
    // audio.addAlbum: the new album's id; the cached list gains it. GroupID only when > 0.
    qint64 Add(const QString& title, qint64 groupID = 0);
    // For TVKAudio::DeleteAlbum: the cached list without the album.
    void Forget(qint64 albumID);

private:
    TVKConnection& FConnection;
    TVKCache FCache;
    TVKAlbum FAlbum;
    int FCount = 0;
    int FPage = 1;
};

class TVKAudio {
public:
    explicit TVKAudio(const QString& apiURL, const QString& apiVersion = QString());
    TVKAudio(const TVKAudio&) = delete;
    TVKAudio& operator=(const TVKAudio&) = delete;

    const QString& AccessToken() const { return FConnection.AccessToken; }
    void SetAccessToken(const QString& token) { FConnection.AccessToken = token; }
    TVKConnection& Connection() { return FConnection; }
    TVKTracks& Tracks() { return FTracks; }
    TVKAlbums& Albums() { return FAlbums; }

    // audio.deleteAlbum; its tracks are without album in the cached list afterwards.
    void DeleteAlbum(qint64 albumID);

private:
    TVKConnection FConnection;
    TVKTracks FTracks;
    TVKAlbums FAlbums;
};

// A listing's "response" as the lists read it: answers of a versioned API ({"count", "items"} with "id",
// "album_id"...) take the unversioned shape, [count, element...] with "aid", "album", "genre".
QJsonArray VKListing(const QJsonValue& response, bool tracks);

// What the user is told when VK has closed its audio methods to this application.
QString VKAudioClosedMessage();
// A VK error or listing that means just that.
bool VKAudioClosed(const EVKException& e);

// "Artist - Title.mp3" with the characters a file name may not hold replaced by Symbol: names come from the
// server, and a "/" in them must not reach another folder.
QString VKTrackFileName(const QString& artist, const QString& title, QChar symbol = QLatin1Char('_'));
