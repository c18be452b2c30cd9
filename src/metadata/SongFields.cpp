#include "metadata/SongFields.h"

#include "metadata/SongIO.h"

#include <algorithm>

const std::vector<TSongFieldInfo>& SongFieldTable()
{
    static const std::vector<TSongFieldInfo> table = {
        {"track", &TSong::Track, "Номер", true},
        {"title", &TSong::Title, "Название"},
        {"artist", &TSong::Artist, "Исполнитель"},
        {"album", &TSong::Album, "Альбом"},
        {"year", &TSong::Year, "Год"},
        {"genre", &TSong::Genre, "Жанр"},
        {"comment", &TSong::Comment, "Комментарий"},
        {"composer", &TSong::Composer, "Композитор"},
        {"albumartist", &TSong::Band, "Исполнитель альбома"},
        {"copyright", &TSong::Copyright, "Авторские права"},
        {"url", &TSong::URL, "URL"},
        {"encoder", &TSong::Encoder, "Кодировщик"},
        {"publisher", &TSong::Publisher, "Издатель"},
        {"lyrics", &TSong::Lyrics, "Текст песни"},
        {"tracktotal", &TSong::TrackTotal, "Всего дорожек", true},
        {"disc", &TSong::Disc, "Диск", true},
        {"disctotal", &TSong::DiscTotal, "Всего дисков", true},
        {"compilation", &TSong::Compilation, "Сборник"},
        {"artistsort", &TSong::ArtistSort, "Исполнитель для сортировки"},
        {"albumartistsort", &TSong::AlbumArtistSort, "Исполнитель альбома для сортировки"},
        {"albumsort", &TSong::AlbumSort, "Альбом для сортировки"},
        {"titlesort", &TSong::TitleSort, "Название для сортировки"},
        {"originaldate", &TSong::OriginalDate, "Дата оригинала"},
        {"bpm", &TSong::BPM, "BPM"},
        {"isrc", &TSong::ISRC, "ISRC"},
        {"catalognumber", &TSong::CatalogNumber, "Номер по каталогу"},
        {"musicbrainz_recordingid", &TSong::MusicBrainzRecordingId, "MusicBrainz: запись"},
        {"musicbrainz_trackid", &TSong::MusicBrainzTrackId, "MusicBrainz: дорожка"},
        {"musicbrainz_albumid", &TSong::MusicBrainzReleaseId, "MusicBrainz: релиз"},
        {"musicbrainz_releasegroupid", &TSong::MusicBrainzReleaseGroupId, "MusicBrainz: группа релизов"},
        {"musicbrainz_artistid", &TSong::MusicBrainzArtistId, "MusicBrainz: исполнитель"},
        {"musicbrainz_albumartistid", &TSong::MusicBrainzAlbumArtistId, "MusicBrainz: исполнитель альбома"},
        {"musicbrainz_discid", &TSong::MusicBrainzDiscId, "MusicBrainz: диск"},
        {"discogs_releaseid", &TSong::DiscogsReleaseId, "Discogs: релиз"},
        {"replaygain_track_gain", &TSong::ReplayGainTrackGain, "ReplayGain дорожки"},
        {"replaygain_track_peak", &TSong::ReplayGainTrackPeak, "Пик дорожки"},
        {"replaygain_album_gain", &TSong::ReplayGainAlbumGain, "ReplayGain альбома"},
        {"replaygain_album_peak", &TSong::ReplayGainAlbumPeak, "Пик альбома"},
    };
    return table;
}

const TSongFieldInfo* FindSongField(QStringView name)
{
    if (name.compare(u"band", Qt::CaseInsensitive) == 0)
        name = u"albumartist";
    for (const TSongFieldInfo& f : SongFieldTable())
        if (name.compare(QLatin1String(f.Name), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

const TSongFieldInfo* FindSongField(QString TSong::*member)
{
    for (const TSongFieldInfo& f : SongFieldTable())
        if (f.Member == member)
            return &f;
    return nullptr;
}

std::vector<QString TSong::*> LaterSongFields()
{
    std::vector<QString TSong::*> fields;
    const auto& table = SongFieldTable();
    const auto first = std::find_if(table.begin(), table.end(),
                                    [](const TSongFieldInfo& f) { return f.Member == &TSong::TrackTotal; });
    for (auto it = first; it != table.end(); ++it)
        fields.push_back(it->Member);
    return fields;
}

bool SeveralValuesField(QString TSong::*member)
{
    return member == &TSong::MusicBrainzArtistId || member == &TSong::MusicBrainzAlbumArtistId;
}

QStringList FieldValues(const QString& text)
{
    QStringList values = text.split(QStringLiteral("\r\n"));
    values.removeIf([](const QString& v) { return v.trimmed().isEmpty(); });
    return values;
}

QString JoinFieldValues(const QStringList& values) { return values.join(QStringLiteral("\r\n")); }

void SplitNumberAndTotal(const QString& text, QString& number, QString& total)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        number = text.trimmed();
        return;
    }
    number = text.left(slash).trimmed();
    total = text.mid(slash + 1).trimmed();
}

QString JoinNumberAndTotal(const QString& number, const QString& total)
{
    return total.isEmpty() ? number : number + QLatin1Char('/') + total;
}

bool SongFieldStored(const QString& fileName, QString TSong::*field, bool cueTrack)
{
    if (field == &TSong::Lang)
        return false;
    if (cueTrack) {
        // The commands a sheet's track has: TITLE, PERFORMER and the REM lines the sheet writer knows.
        static const QString TSong::*const kCueFields[] = {
            &TSong::Title,    &TSong::Artist,    &TSong::Album, &TSong::Genre,   &TSong::Year,   &TSong::Comment,
            &TSong::Composer, &TSong::Copyright, &TSong::URL,   &TSong::Encoder, &TSong::Lyrics,
        };
        return std::find(std::begin(kCueFields), std::end(kCueFields), field) != std::end(kCueFields);
    }
    // Without a format row the write itself fails and says why.
    const TSongFormat* format = FindSongFormat(fileName);
    if (!format)
        return true;
    return std::find(format->Unkept.begin(), format->Unkept.end(), field) == format->Unkept.end();
}
