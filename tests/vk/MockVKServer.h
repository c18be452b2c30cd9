// A local stand-in for VK over the tests' HTTP server: the API methods answer from a handler in VK's JSON shapes
// and the requests are kept with their VK method name.
#pragma once

#include "online/MockHttpServer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace vk_test {

struct TVKRequest : testing_support::TMockRequest {
    // "audio.get" for "/method/audio.get".
    QString VKMethod() const
    {
        const QString p = Path();
        return p.startsWith(QLatin1String("/method/")) ? p.mid(8) : QString();
    }
};

struct TVKAnswer {
    int Status = 200;
    QByteArray Reason = "OK";
    QByteArray ContentType = "application/json; charset=utf-8";
    QByteArray Body;
    // >= 0: send the headers (with the full length) and this many body bytes, then nothing more.
    qint64 StallAfter = -1;

    static TVKAnswer Json(const QByteArray& body)
    {
        TVKAnswer a;
        a.Body = body;
        return a;
    }
    static TVKAnswer Error(int code, const QByteArray& message)
    {
        return Json("{\"error\":{\"error_code\":" + QByteArray::number(code) + ",\"error_msg\":\"" + message +
                    "\",\"request_params\":[]}}");
    }
    testing_support::TMockAnswer Http() const
    {
        testing_support::TMockAnswer a = testing_support::TMockAnswer::Status_(Status, Reason, Body);
        a.Headers.append({QByteArray("Content-Type"), ContentType});
        a.StallAfter = StallAfter;
        return a;
    }
};

class TMockVKServer {
public:
    using THandler = std::function<TVKAnswer(const TVKRequest&)>;

    explicit TMockVKServer(THandler handler)
        : FServer([this, handler = std::move(handler)](const testing_support::TMockRequest& r) {
              Requests.push_back(TVKRequest{r});
              return handler(Requests.back()).Http();
          })
    {
    }

    QString BaseURL() const { return FServer.BaseURL(); }
    // The requests of one method, in order.
    std::vector<TVKRequest> Of(const QString& method) const
    {
        std::vector<TVKRequest> found;
        for (const TVKRequest& r : Requests)
            if (r.VKMethod() == method)
                found.push_back(r);
        return found;
    }
    std::vector<TVKRequest> Requests;

private:
    testing_support::TMockHttpServer FServer;
};

// VK's track object as the unversioned API gives it.
inline QByteArray TrackJson(qint64 aid, const QString& artist, const QString& title, int duration, const QString& url,
                            qint64 album = 0, qint64 lyrics = 0, qint64 owner = 1001)
{
    QByteArray json = "{\"aid\":" + QByteArray::number(aid) + ",\"owner_id\":" + QByteArray::number(owner) +
                      ",\"artist\":\"" + artist.toUtf8() + "\",\"title\":\"" + title.toUtf8() +
                      "\",\"duration\":" + QByteArray::number(duration) + ",\"url\":\"" + url.toUtf8() + '"';
    if (album)
        json += ",\"album\":" + QByteArray::number(album);
    if (lyrics)
        json += ",\"lyrics_id\":" + QByteArray::number(lyrics);
    return json + '}';
}

inline QByteArray AlbumJson(qint64 id, const QString& title, qint64 owner = 1001)
{
    return "{\"owner_id\":" + QByteArray::number(owner) + ",\"album_id\":" + QByteArray::number(id) + ",\"title\":\"" +
           title.toUtf8() + "\"}";
}

}   // namespace vk_test
