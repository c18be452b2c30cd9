// Any answer of a server read as a track listing, a search, an album page and an error reply: the cursors
// raise the client's own errors or read values, and never crash.
#include "vk/VKAudio.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        VKCheckError(text);
    } catch (const EVKError&) {
    }
    TVKConnection connection;
    TVKCache cache;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    cache.JSON = doc.object();
    for (bool tracks : {true, false}) {
        try {
            cache.SetResponse(VKListing(cache.JSON.value(QStringLiteral("response")), tracks));
        } catch (const EVKError&) {
        }
    }
    TVKTrack track(connection, cache);
    TVKAlbum album(connection, cache);
    const qsizetype n = cache.Response().size();
    for (int i = -1; i <= n; ++i) {
        try {
            track.Index = i;
            track.Load();
            (void)track.Title();
        } catch (const EVKError&) {
        }
        try {
            album.Index = i;
            (void)album.AlbumID();
            (void)album.Title();
        } catch (const EVKError&) {
        }
    }
    return 0;
}
