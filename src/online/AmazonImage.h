// Album covers from the old signed product-search interface of the UK store: a search request signed
// with HMAC-SHA256 (signature version 2), the items that carry a large picture, and their pictures.
#pragma once

#include "online/CoverSearch.h"
#include "online/Web.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

struct TAmazonImageItem {
    QString ImageURL;
    QString ImageURLSmall;
    QString ImageHeight;
    QString ImageWidth;
    QString Artist;
    QString Title;
    QString EAN;
    QString ASIN;
};

class TAmazonImage {
public:
    // BaseURL: scheme and host of the endpoint ("http://webservices.amazon.co.uk").
    TAmazonImage(const QString& baseUrl, const QString& accessKey, const QString& secretKey,
                 const QString& associateTag);

    // Fills ImageItems; false with Error set on a failed request, an answer that is not the service's XML,
    // an IsValid "false" (Error is the service's own message) or missing keys.
    bool LookupImage(const QString& artist, const QString& album, QString* error);
    int ImageCount() const { return int(ImageItems.size()); }
    QVector<TAmazonImageItem> ImageItems;
    QVector<TCoverHit> Hits() const;

    // The search parameters ("&Service=...&AssociateTag=...") for Artist and Album.
    QString SearchParameters(const QString& artist, const QString& album) const;
    // The signed address of Parameters at time When (UTC).
    QString SignedURL(const QString& parameters, const QDateTime& when) const;
    // Parses an answer into ImageItems.
    bool ParseAnswer(const QByteArray& xml, QString* error);

    TWebOptions Options;
    TStopFlag Stopped;

private:
    QString FScheme;
    QString FHost;
    QString FAccessKey;
    QByteArray FSecret;
    QString FAssociateTag;
};
