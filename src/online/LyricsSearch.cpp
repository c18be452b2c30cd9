#include "online/LyricsSearch.h"

#include "online/HtmlBlock.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

// A byte-order mark names the encoding; otherwise UTF-8 when the bytes are valid UTF-8, else the 8-bit code page.
QString DecodeFileText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    return utf8.hasError() ? AnsiToUnicode(bytes) : text;
}

}   // namespace

bool TLyricsSearch::LoadFromJson(const QByteArray& bytes, QString* error)
{
    Service.clear();
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(DecodeFileText(bytes).toUtf8(), &parse);
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("lyrics.js не читается как JSON (%1)").arg(parse.errorString());
        return false;
    }
    for (const QJsonValue v : document.object().value(QStringLiteral("data")).toArray()) {
        const QJsonObject o = v.toObject();
        TLyricsService s;
        s.Name = o.value(QStringLiteral("name")).toString().trimmed();
        s.URL = o.value(QStringLiteral("url")).toString().trimmed();
        s.LyricsBlock = o.value(QStringLiteral("lyricsblock")).toString().trimmed();
        s.Image = o.value(QStringLiteral("image")).toString();
        // An entry that cannot be asked is left out rather than failing the whole list.
        if (s.Name.isEmpty() || s.URL.isEmpty() || s.LyricsBlock.isEmpty())
            continue;
        Service << s;
    }
    return true;
}

bool TLyricsSearch::LoadFromFile(const QString& fileName, QString* error)
{
    Service.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.exists() ? file.errorString() : QString();
        return false;
    }
    return LoadFromJson(file.readAll(), error);
}

QByteArray TLyricsSearch::GetIcon(int index) const
{
    if (index < 0 || index >= Service.size())
        return QByteArray();
    return QByteArray::fromBase64(Service[index].Image.toLatin1());
}

bool TLyricsSearch::LyricsLookup(int serviceIndex, const QString& artist, const QString& title)
{
    LyricsErrorMsg.clear();
    if (serviceIndex < 0 || serviceIndex >= Service.size()) {
        LyricsErrorMsg = QStringLiteral("Не найдено");
        return false;
    }
    const TLyricsService& site = Service[serviceIndex];
    LyricsURL = LyricsAddress(site.URL, artist, title);
    const TWebReply reply = WebGet(LyricsURL, Options, Stopped);
    switch (reply.ErrorCode) {
    case leOk: {
        const QString text = ExtractHtmlBlock(reply.Text(), site.LyricsBlock);
        if (text.isEmpty()) {
            LyricsErrorMsg = QStringLiteral("Пустый текст");
            return false;
        }
        Lyrics = text;
        return true;
    }
    case 301: LyricsErrorMsg = QStringLiteral("Эта песня не найдена"); return false;
    case 404: LyricsErrorMsg = QStringLiteral("Не найдено"); return false;
    default:
        // What went wrong, with the site's name: a site that is down is no song that is missing.
        LyricsErrorMsg = reply.ErrorText.isEmpty() ? QStringLiteral("Ошибка №%1").arg(reply.ErrorCode)
                                                   : reply.ErrorText.left(1).toUpper() + reply.ErrorText.mid(1);
        return false;
    }
}
