#include "online/AmazonImage.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QDomElement>
#include <QMessageAuthenticationCode>
#include <QStringList>

#include <algorithm>

namespace {

QString Text(const QDomElement& parent, const char* path)
{
    QDomElement e = parent;
    for (const QString& name : QString::fromLatin1(path).split(QLatin1Char('/'))) {
        if (e.isNull())
            return QString();
        e = e.firstChildElement(name);
    }
    return e.text().trimmed();
}

}   // namespace

TAmazonImage::TAmazonImage(const QString& baseUrl, const QString& accessKey, const QString& secretKey,
                           const QString& associateTag)
    : FAccessKey(accessKey.trimmed()), FSecret(secretKey.trimmed().toUtf8()), FAssociateTag(associateTag.trimmed())
{
    const qsizetype scheme = baseUrl.indexOf(QLatin1String("://"));
    FScheme = scheme < 0 ? QStringLiteral("http") : baseUrl.left(scheme).toLower();
    FHost = ExtractUrlHost(baseUrl);
    Options.MinIntervalMs = 1000;
}

QString TAmazonImage::SearchParameters(const QString& artist, const QString& album) const
{
    return QStringLiteral("&Service=AWSECommerceService&SearchIndex=Music&Operation=ItemSearch&ResponseGroup=Medium"
                          "&Artist=") +
           UrlEncode(artist) + QStringLiteral("&Title=") + UrlEncode(album) + QStringLiteral("&ItemPage=1") +
           QStringLiteral("&AssociateTag=") + UrlEncode(FAssociateTag);
}

QString TAmazonImage::SignedURL(const QString& parameters, const QDateTime& when) const
{
    const QDateTime utc = when.toUTC();
    const QString stamp = QString::asprintf("%.4d-%.2d-%.2dT%.2d%%3A%.2d%%3A%.2dZ", utc.date().year(),
                                            utc.date().month(), utc.date().day(), utc.time().hour(),
                                            utc.time().minute(), utc.time().second());
    QStringList parts = (parameters + QStringLiteral("&Timestamp=") + stamp + QStringLiteral("&Version=2009-01-06"))
                            .split(QLatin1Char('&'));
    std::sort(parts.begin(), parts.end());
    QString sorted = parts.join(QLatin1Char('&'));
    while (sorted.endsWith(QLatin1Char('&')))
        sorted.chop(1);
    const QString canonical = QStringLiteral("AWSAccessKeyId=") + UrlEncode(FAccessKey) + sorted;
    const QByteArray toSign = "GET\n" + FHost.toLower().toUtf8() + "\n/onca/xml\n" + canonical.toUtf8();
    QString signature =
        QString::fromLatin1(QMessageAuthenticationCode::hash(toSign, FSecret, QCryptographicHash::Sha256).toBase64());
    signature.replace(QLatin1Char('+'), QLatin1String("%2B")).replace(QLatin1Char('='), QLatin1String("%3D"));
    return FScheme + QStringLiteral("://") + FHost + QStringLiteral("/onca/xml?") + canonical +
           QStringLiteral("&Signature=") + signature;
}

bool TAmazonImage::ParseAnswer(const QByteArray& xml, QString* error)
{
    ImageItems.clear();
    QDomDocument document;
    if (!document.setContent(xml, false)) {
        if (error)
            *error = QStringLiteral("ответ Amazon не читается как XML");
        return false;
    }
    const QDomElement items = document.documentElement().firstChildElement(QStringLiteral("Items"));
    if (Text(items, "Request/IsValid").toLower() == QLatin1String("false")) {
        const QString message = Text(items, "Request/Errors/Error/Message");
        if (error)
            *error = message.isEmpty() ? QStringLiteral("Amazon отклонил запрос") : message;
        return false;
    }
    for (QDomElement item = items.firstChildElement(QStringLiteral("Item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("Item"))) {
        const QDomElement large = item.firstChildElement(QStringLiteral("LargeImage"));
        if (large.isNull() || large.firstChildElement().isNull())
            continue;
        TAmazonImageItem hit;
        hit.ImageURL = Text(item, "LargeImage/URL");
        hit.ImageURLSmall = Text(item, "SmallImage/URL");
        // Pictures are fetched from these: an item whose picture has no web address has none to offer.
        if (!IsWebAddress(hit.ImageURL))
            continue;
        if (!IsWebAddress(hit.ImageURLSmall))
            hit.ImageURLSmall.clear();
        hit.ImageHeight = Text(item, "LargeImage/Height");
        hit.ImageWidth = Text(item, "LargeImage/Width");
        hit.Artist = Text(item, "ItemAttributes/Artist");
        hit.Title = Text(item, "ItemAttributes/Title");
        hit.EAN = Text(item, "ItemAttributes/EAN");
        hit.ASIN = Text(item, "ASIN");
        ImageItems << hit;
    }
    return true;
}

bool TAmazonImage::LookupImage(const QString& artist, const QString& album, QString* error)
{
    ImageItems.clear();
    if (FAccessKey.isEmpty() || FSecret.isEmpty() || FAssociateTag.isEmpty()) {
        if (error)
            *error = QStringLiteral("не заданы ключи Amazon (\"Online\"/\"AmazonAccessKey\", \"AmazonAssociateTag\" и "
                                    "секретный ключ)");
        return false;
    }
    const TWebReply reply =
        WebGet(SignedURL(SearchParameters(artist, album), QDateTime::currentDateTimeUtc()), Options, Stopped);
    if (!reply.Ok()) {
        // A refusal still comes as the service's XML with its reason.
        QString why;
        if (!reply.Body.isEmpty() && !ParseAnswer(reply.Body, &why) && !why.startsWith(QLatin1String("ответ Amazon"))) {
            if (error)
                *error = reply.ErrorText + QStringLiteral(": ") + why;
        } else if (error) {
            *error = QStringLiteral("Amazon: ") + reply.ErrorText;
        }
        ImageItems.clear();
        return false;
    }
    return ParseAnswer(reply.Body, error);
}

QVector<TCoverHit> TAmazonImage::Hits() const
{
    QVector<TCoverHit> hits;
    for (const TAmazonImageItem& item : ImageItems) {
        TCoverHit h;
        h.Service = QStringLiteral("Amazon");
        h.Artist = item.Artist;
        h.Title = item.Title;
        h.Width = item.ImageWidth.toInt();
        h.Height = item.ImageHeight.toInt();
        h.ThumbURL = item.ImageURLSmall.isEmpty() ? item.ImageURL : item.ImageURLSmall;
        h.ImageURL = item.ImageURL;
        hits << h;
    }
    return hits;
}
