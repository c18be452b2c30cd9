#include "vk/VKAudio.h"

#include "platform/FileUtils.h"

#include <QFileInfo>

namespace {

const QString kResponse = QStringLiteral("response");

// Numbers come as numbers, now and then as text; absent and null are 0.
qint64 Int(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toInteger();
    if (v.isString())
        return v.toString().toLongLong();
    return 0;
}

qint64 Int(const QJsonObject& o, const char* key) { return Int(o.value(QLatin1String(key))); }
QString Text(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }

}   // namespace

QJsonArray VKListing(const QJsonValue& response, bool tracks)
{
    if (response.isArray())
        return response.toArray();
    const QJsonObject o = response.toObject();
    if (!o.contains(QStringLiteral("items")))
        throw EVKReplyError(QStringLiteral("в ответе VK нет списка"));
    QJsonArray out{o.value(QStringLiteral("count")).toInteger()};
    for (const QJsonValue v : o.value(QStringLiteral("items")).toArray()) {
        QJsonObject item = v.toObject();
        if (tracks) {
            if (!item.contains(QStringLiteral("aid")))
                item.insert(QStringLiteral("aid"), item.value(QStringLiteral("id")));
            if (!item.contains(QStringLiteral("album")) && item.contains(QStringLiteral("album_id")))
                item.insert(QStringLiteral("album"), item.value(QStringLiteral("album_id")));
            if (!item.contains(QStringLiteral("genre")) && item.contains(QStringLiteral("genre_id")))
                item.insert(QStringLiteral("genre"), item.value(QStringLiteral("genre_id")));
        } else if (!item.contains(QStringLiteral("album_id"))) {
            item.insert(QStringLiteral("album_id"), item.value(QStringLiteral("id")));
        }
        out.append(item);
    }
    return out;
}

namespace {

// Where the elements of a track listing start: after the count when the reply leads with one.
int FirstElement(const QJsonArray& response) { return !response.isEmpty() && !response.at(0).isObject() ? 1 : 0; }

}   // namespace

// ---------------------------------------------------------------------------------------------------------
// TVKTrack

void TVKTrack::Load()
{
    const QJsonArray response = FCache.Response();
    if (Index < 0 || Index >= response.size() || !response.at(Index).isObject())
        throw EVKReplyError(QStringLiteral("нет аудиозаписи с номером %1").arg(Index));
    const QJsonObject o = response.at(Index).toObject();
    FID = Int(o, "aid");
    FOwnerID = Int(o, "owner_id");
    FArtist = Text(o, "artist");
    FTitle = Text(o, "title");
    FDuration = int(Int(o, "duration"));
    FURL = Text(o, "url");
    FLyricsID = Int(o, "lyrics_id");
    FAlbumID = Int(o, "album");
    FGenre = int(Int(o, "genre"));
    FLyricsFlag = false;
    FLyricsText.clear();
}

QString TVKTrack::Lyrics()
{
    if (FLyricsID == 0)
        return QString();
    const QJsonObject reply = VKCall(FConnection, QStringLiteral("audio.getLyrics"), VKParam("lyrics_id", FLyricsID));
    QString text = reply.value(kResponse).toObject().value(QStringLiteral("text")).toString();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void TVKTrack::SetLyrics(const QString& text)
{
    FLyricsText = text;
    FLyricsFlag = true;
}

void TVKTrack::Save()
{
    const QString query = VKParam("owner_id", FOwnerID) + QLatin1Char('&') + VKParam("audio_id", FID) +
                          QLatin1Char('&') + VKParam("artist", FArtist) + QLatin1Char('&') + VKParam("title", FTitle) +
                          QLatin1Char('&') + VKParam("genre_id", qint64(FGenre));
    const QString after = FLyricsFlag ? QLatin1Char('&') + VKParam("text", FLyricsText) : QString();
    const QJsonObject reply = VKCall(FConnection, QStringLiteral("audio.edit"), query, after);
    QJsonArray response = FCache.Response();
    if (Index < 0 || Index >= response.size())
        return;
    QJsonObject o = response.at(Index).toObject();
    o.insert(QStringLiteral("artist"), FArtist);
    o.insert(QStringLiteral("title"), FTitle);
    o.insert(QStringLiteral("genre"), FGenre);
    o.insert(QStringLiteral("lyrics_id"), Int(reply.value(kResponse)));
    response.replace(Index, o);
    FCache.SetResponse(response);
}

// ---------------------------------------------------------------------------------------------------------
// TVKTracks

void TVKTracks::Get()
{
    QJsonObject reply = VKCall(FConnection, QStringLiteral("audio.get"), QString());
    const QJsonArray response = VKListing(reply.value(kResponse), true);
    reply.insert(kResponse, response);
    FCache.JSON = reply;
    FSearch = FirstElement(response) == 1;
    FCount = int(response.size()) - (FSearch ? 1 : 0);
    FCountResponse = FSearch ? int(Int(response.at(0))) : FCount;
}

void TVKTracks::Search(const QString& q, bool autoComplete, bool lyrics, bool performerOnly, TVKAudioSearchSort sort,
                       int offset, int count)
{
    const QString query = VKParam("q", q) + QLatin1Char('&') + VKParam("auto_complete", qint64(autoComplete)) +
                          QLatin1Char('&') + VKParam("lyrics", qint64(lyrics)) + QLatin1Char('&') +
                          VKParam("performer_only", qint64(performerOnly)) + QLatin1Char('&') +
                          VKParam("sort", qint64(sort)) + QLatin1Char('&') + VKParam("offset", qint64(offset)) +
                          QLatin1Char('&') + VKParam("count", qint64(count));
    QJsonObject reply = VKCall(FConnection, QStringLiteral("audio.search"), query);
    const QJsonArray response = VKListing(reply.value(kResponse), true);
    if (response.isEmpty())
        throw EVKReplyError(QStringLiteral("в ответе VK нет числа найденных записей"));
    reply.insert(kResponse, response);
    FCache.JSON = reply;
    FSearch = true;
    FCount = int(response.size()) - 1;
    FCountResponse = int(Int(response.at(0)));
}

TVKTrack& TVKTracks::GetTrack(int index)
{
    FTrack.Index = FSearch ? index + 1 : index;
    return FTrack;
}

void TVKTracks::Add(qint64 audioID, qint64 ownerID, qint64 groupID)
{
    const QString query = VKParam("audio_id", audioID) + QLatin1Char('&') + VKParam("owner_id", ownerID);
    const QString after = groupID > 0 ? QLatin1Char('&') + VKParam("group_id", groupID) : QString();
    VKCall(FConnection, QStringLiteral("audio.add"), query, after);
}

void TVKTracks::Add(int index, qint64 groupID)
{
    TVKTrack& track = GetTrack(index);
    track.Load();
    Add(track.aid(), track.OwnerID(), groupID);
}

void TVKTracks::MoveToAlbum(qint64 albumID, const QList<qint64>& audioIDs)
{
    if (audioIDs.isEmpty())
        return;
    QStringList ids;
    for (qint64 id : audioIDs)
        ids << QString::number(id);
    const QString after = albumID > 0 ? QLatin1Char('&') + VKParam("album_id", albumID) : QString();
    VKCall(FConnection, QStringLiteral("audio.moveToAlbum"), VKParam("audio_ids", ids.join(QLatin1Char(','))), after);
    QJsonArray response = FCache.Response();
    for (qint64 id : audioIDs) {
        for (qsizetype i = 0; i < response.size(); ++i) {
            QJsonObject o = response.at(i).toObject();
            if (response.at(i).isObject() && Int(o, "aid") == id) {
                o.insert(QStringLiteral("album"), albumID);
                response.replace(i, o);
                break;
            }
        }
    }
    FCache.SetResponse(response);
}

void TVKTracks::ClearCachedAlbum(qint64 albumID)
{
    QJsonArray response = FCache.Response();
    for (qsizetype i = 0; i < response.size(); ++i) {
        QJsonObject o = response.at(i).toObject();
        if (response.at(i).isObject() && Int(o, "album") == albumID) {
            o.insert(QStringLiteral("album"), 0);
            response.replace(i, o);
        }
    }
    FCache.SetResponse(response);
}

bool TVKTracks::Download(int index, const QString& fileName, QString* savedAs)
{
    TVKTrack& track = GetTrack(index);
    track.Load();
    return VKDownloadFile(
        track.URL(), fileName, FConnection,
        [this](int percent, bool& abort) {
            if (OnDownload)
                OnDownload(percent, abort);
        },
        savedAs);
}

QJsonObject TVKTracks::Upload(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        throw EVKError(QStringLiteral("нет файла %1").arg(fileName));
    const QJsonObject server = VKCall(FConnection, QStringLiteral("audio.getUploadServer"), QString());
    const QString uploadURL = server.value(kResponse).toObject().value(QStringLiteral("upload_url")).toString();
    if (uploadURL.isEmpty())
        throw EVKReplyError(QStringLiteral("VK не дал адреса для загрузки"));
    const QJsonObject uploaded =
        VKCheckError(VKUploadFile(uploadURL, fileName, FConnection, [this](int percent, bool& abort) {
            if (OnDownload)
                OnDownload(percent, abort);
        }));
    // Passed on as received: numbers as their digits, texts as they are.
    const auto asText = [&uploaded](const char* key) {
        const QJsonValue v = uploaded.value(QLatin1String(key));
        return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
    };
    const QString query = VKParam("server", asText("server")) + QLatin1Char('&') + VKParam("audio", asText("audio")) +
                          QLatin1Char('&') + VKParam("hash", asText("hash"));
    const QJsonObject saved = VKCall(FConnection, QStringLiteral("audio.save"), query);
    return saved.value(kResponse).toObject();
}

bool TVKTracks::OnlyPlaceholders() const
{
    const QJsonArray response = FCache.Response();
    int tracks = 0;
    for (const QJsonValue v : response) {
        if (!v.isObject())
            continue;
        ++tracks;
        if (!v.toObject().value(QStringLiteral("url")).toString().contains(QLatin1String("audio_api_unavailable")))
            return false;
    }
    return tracks > 0;
}

// ---------------------------------------------------------------------------------------------------------
// Albums

QJsonObject TVKAlbum::Element() const
{
    const QJsonArray response = FCache.Response();
    if (Index < 0 || Index >= response.size() || !response.at(Index).isObject())
        throw EVKReplyError(QStringLiteral("нет альбома с номером %1").arg(Index));
    return response.at(Index).toObject();
}

qint64 TVKAlbum::OwnerID() const { return Int(Element(), "owner_id"); }
qint64 TVKAlbum::AlbumID() const { return Int(Element(), "album_id"); }
QString TVKAlbum::Title() const { return Text(Element(), "title"); }

void TVKAlbum::SetTitle(const QString& title)
{
    QJsonObject o = Element();
    VKGet(FConnection.MethodURL(QStringLiteral("audio.editAlbum"),
                                VKParam("album_id", Int(o, "album_id")) + QLatin1Char('&') + VKParam("title", title)),
          FConnection);
    o.insert(QStringLiteral("title"), title);
    QJsonArray response = FCache.Response();
    response.replace(Index, o);
    FCache.SetResponse(response);
}

void TVKAlbums::Get(int page)
{
    page = std::max(1, page);
    const QString query =
        VKParam("count", qint64(100)) + QLatin1Char('&') + VKParam("offset", qint64(page) * 100 - 100);
    QJsonObject reply = VKCall(FConnection, QStringLiteral("audio.getAlbums"), query);
    const QJsonArray response = VKListing(reply.value(kResponse), false);
    if (response.isEmpty())
        throw EVKReplyError(QStringLiteral("в ответе VK нет числа альбомов"));
    reply.insert(kResponse, response);
    FCache.JSON = reply;
    FCount = int(response.size()) - 1;
    const qint64 total = Int(response.at(0));
    FPage = int(total / 100);
    if (FPage == 0 || total % 100 != 0)
        ++FPage;
}

TVKAlbum& TVKAlbums::GetAlbum(int index)
{
    FAlbum.Index = index + 1;
    return FAlbum;
}

QString TVKAlbums::GetTitleByID(qint64 albumID) const
{
    if (albumID <= 0)
        return QString();
    for (const QJsonValue v : FCache.Response()) {
        if (v.isObject() && Int(v.toObject(), "album_id") == albumID)
            return Text(v.toObject(), "title");
    }
    return QString();
}

qint64 TVKAlbums::GetIDByTitle(const QString& title) const
{
    if (title.isEmpty())
        return 0;
    for (const QJsonValue v : FCache.Response()) {
        if (v.isObject() && Text(v.toObject(), "title").compare(title, Qt::CaseInsensitive) == 0)
            return Int(v.toObject(), "album_id");
    }
    return 0;
}

qint64 TVKAlbums::Add(const QString& title, qint64 groupID)
{
    const QString after = groupID > 0 ? QLatin1Char('&') + VKParam("group_id", groupID) : QString();
    const QJsonObject reply = VKCall(FConnection, QStringLiteral("audio.addAlbum"), VKParam("title", title), after);
    const qint64 id = Int(reply.value(kResponse).toObject(), "album_id");
    if (id <= 0)
        throw EVKReplyError(QStringLiteral("VK не назвал номер нового альбома"));
    QJsonArray response = FCache.Response();
    if (response.isEmpty())
        response.append(0);
    // addAlbum does not name the owner: the other albums', or for the first album the group's (negative) or
    // the user's own, which VK fills in when it is 0.
    qint64 owner = groupID > 0 ? -groupID : 0;
    if (response.size() > 1 && response.at(1).isObject())
        owner = Int(response.at(1).toObject(), "owner_id");
    response.replace(0, Int(response.at(0)) + 1);
    response.append(QJsonObject{{QStringLiteral("owner_id"), owner},
                                {QStringLiteral("album_id"), id},
                                {QStringLiteral("title"), title}});
    FCache.SetResponse(response);
    ++FCount;
    return id;
}

void TVKAlbums::Forget(qint64 albumID)
{
    const QJsonArray response = FCache.Response();
    if (response.isEmpty())
        return;
    QJsonArray kept{Int(response.at(0)) - 1};
    bool found = false;
    for (qsizetype i = 1; i < response.size(); ++i) {
        if (!found && Int(response.at(i).toObject(), "album_id") == albumID) {
            found = true;
            continue;
        }
        kept.append(response.at(i));
    }
    if (!found)
        return;
    FCache.SetResponse(kept);
    --FCount;
}

// ---------------------------------------------------------------------------------------------------------
// TVKAudio

TVKAudio::TVKAudio(const QString& apiURL, const QString& apiVersion) : FTracks(FConnection), FAlbums(FConnection)
{
    FConnection.APIURL = apiURL;
    FConnection.APIVersion = apiVersion;
}

void TVKAudio::DeleteAlbum(qint64 albumID)
{
    const QJsonObject reply = VKCall(FConnection, QStringLiteral("audio.deleteAlbum"), VKParam("album_id", albumID));
    const QJsonValue response = reply.value(kResponse);
    if (Int(response) != 1) {
        const QString shown = response.isString() ? response.toString() : QString::number(Int(response));
        throw EVKException(QStringLiteral("response <> 1 :") + shown, int(Int(response)));
    }
    FTracks.ClearCachedAlbum(albumID);
    FAlbums.Forget(albumID);
}

QString VKAudioClosedMessage()
{
    return QStringLiteral("ВКонтакте закрыл доступ к аудиозаписям для сторонних программ, и эта программа "
                          "не может получить список ваших песен.");
}

bool VKAudioClosed(const EVKException& e) { return e.ErrorCode() == kVKErrorUnknownMethod; }

QString VKTrackFileName(const QString& artist, const QString& title, QChar symbol)
{
    QString name = artist + QStringLiteral(" - ") + title;
    ReplaceNotAdmissible(name, symbol);
    // Control characters are no better in a name.
    for (QChar& c : name) {
        if (c.unicode() < 0x20)
            c = symbol;
    }
    return name + QStringLiteral(".mp3");
}
