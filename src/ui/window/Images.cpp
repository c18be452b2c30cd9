#include "ui/window/Images.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Canvas(int size = 16)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap Folder(const QColor& color)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color.darker(140));
    p.setBrush(color.darker(110));
    p.drawRoundedRect(QRectF(1.5, 2.5, 6, 3), 1, 1);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
    return pixmap;
}

// A page with a coloured band and a short label: the file types.
QPixmap Document(const QColor& color, const QString& label)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(10.5, 1.5);
    page.lineTo(13.5, 4.5);
    page.lineTo(13.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setPen(QColor(120, 120, 120));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRect(QRectF(1, 8, 14, 6));
    QFont font;
    font.setPixelSize(6);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(1, 8, 14, 6), Qt::AlignCenter, label);
    return pixmap;
}

QPixmap Disc(const QColor& color)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color.darker(150));
    p.setBrush(color);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6, 6, 4, 4));
    return pixmap;
}

QPixmap Note(const QColor& color)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6));
    p.drawLine(QPointF(6.5, 12), QPointF(6.5, 3));
    p.drawLine(QPointF(6.5, 3), QPointF(13, 2));
    p.drawLine(QPointF(13, 2), QPointF(13, 10.5));
    p.setBrush(color);
    p.drawEllipse(QRectF(2.5, 10.5, 4, 3.5));
    p.drawEllipse(QRectF(9, 9.5, 4, 3.5));
    return pixmap;
}

QPixmap Glyph(const QColor& color, const QString& text, bool round = true)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(color.darker(130));
    p.setBrush(color);
    if (round)
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    else
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont font;
    font.setPixelSize(text.size() > 1 ? 8 : 11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, text);
    return pixmap;
}

QPixmap Arrow(const QColor& color, bool up)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPolygonF shape;
    if (up)
        shape << QPointF(8, 1.5) << QPointF(14.5, 8) << QPointF(10.5, 8) << QPointF(10.5, 14.5) << QPointF(5.5, 14.5)
              << QPointF(5.5, 8) << QPointF(1.5, 8);
    else
        shape << QPointF(1.5, 5.5) << QPointF(9, 5.5) << QPointF(9, 1.5) << QPointF(14.5, 8) << QPointF(9, 14.5)
              << QPointF(9, 10.5) << QPointF(1.5, 10.5);
    p.drawPolygon(shape);
    return pixmap;
}

QPixmap Reload(const QColor& color)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2));
    p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF() << QPointF(8, 0.5) << QPointF(12, 3) << QPointF(8, 5.5));
    return pixmap;
}

QPixmap Lines(const QColor& color)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setPen(QPen(color, 2));
    for (int y : {3, 8, 13})
        p.drawLine(2, y, 14, y);
    return pixmap;
}

// One cache per kind of image; the key is the index or the name.
QIcon Cached(QHash<QString, QIcon>& cache, const QString& key, QPixmap (*make)(const QString&))
{
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, QIcon(make(key)));
    return *it;
}

QPixmap MakeFileImage(const QString& key)
{
    switch (key.toInt()) {
    case 0: return Folder(QColor(240, 196, 80));
    case 1: return Document(QColor(52, 120, 200), QStringLiteral("MP3"));
    case 2: return Document(QColor(200, 110, 40), QStringLiteral("FLAC"));
    case 3: return Document(QColor(60, 150, 90), QStringLiteral("OGG"));
    case 6: return Note(QColor(90, 70, 170));
    case 7: return Document(QColor(150, 60, 160), QStringLiteral("M4A"));
    case 8: return Document(QColor(110, 110, 110), QStringLiteral("APE"));
    case 9: return Document(QColor(40, 90, 150), QStringLiteral("WMA"));
    case 10: return Document(QColor(170, 50, 50), QStringLiteral("WAV"));
    case 11: return Disc(QColor(180, 190, 210));
    default: return Document(QColor(150, 150, 150), QString());
    }
}

QPixmap MakeTabImage(const QString& key)
{
    switch (key.toInt()) {
    case tiLocalFiles: return Folder(QColor(240, 196, 80));
    case tiVK: return Glyph(QColor(76, 117, 163), QStringLiteral("VK"), false);
    case tiAudioCD: return Disc(QColor(180, 190, 210));
    case tiIPod: return Glyph(QColor(120, 120, 120), QStringLiteral("i"), false);
    case tiEditor: return Glyph(QColor(52, 120, 200), QStringLiteral("T"));
    case tiTagGenerator: return Glyph(QColor(60, 150, 90), QStringLiteral("→T"));
    case tiFileName: return Glyph(QColor(200, 110, 40), QStringLiteral("Aa"));
    case tiChecker: return Glyph(QColor(170, 50, 50), QStringLiteral("✓"));
    case tiConverter: return Glyph(QColor(150, 60, 160), QStringLiteral("⇄"));
    case tiGrabber: return Disc(QColor(150, 60, 160));
    case tiInfo: return Glyph(QColor(52, 120, 200), QStringLiteral("i"));
    default: return Canvas();
    }
}

QPixmap MakeMenuImage(const QString& key)
{
    QPixmap pixmap = Lines(QColor(70, 70, 70));
    if (key.toInt() == 1) {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 60, 40));
        p.drawEllipse(QRectF(9, 0, 7, 7));
    }
    return pixmap;
}

QPixmap MakeToolImage(const QString& name)
{
    const QColor blue(52, 120, 200);
    if (name == QLatin1String("up"))
        return Arrow(QColor(60, 150, 90), true);
    if (name == QLatin1String("go"))
        return Arrow(QColor(60, 150, 90), false);
    if (name == QLatin1String("reload"))
        return Reload(blue);
    if (name == QLatin1String("subfolders"))
        return Folder(QColor(130, 170, 230));
    if (name == QLatin1String("rename-folder"))
        return Glyph(QColor(200, 110, 40), QStringLiteral("ab"), false);
    if (name == QLatin1String("report"))
        return Lines(blue);
    if (name == QLatin1String("add-files"))
        return Glyph(QColor(60, 150, 90), QStringLiteral("+"));
    if (name == QLatin1String("add-folder"))
        return Folder(QColor(120, 190, 120));
    if (name == QLatin1String("clear"))
        return Glyph(QColor(170, 50, 50), QStringLiteral("×"));
    if (name == QLatin1String("lookup"))
        return Glyph(QColor(110, 110, 110), QStringLiteral("?"));
    // The web services, each in a colour of its own.
    if (name == QLatin1String("acoustid"))
        return Glyph(QColor(60, 150, 90), QStringLiteral("A"));
    if (name == QLatin1String("musicbrainz"))
        return Glyph(QColor(186, 71, 143), QStringLiteral("MB"), false);
    if (name == QLatin1String("discogs"))
        return Glyph(QColor(40, 40, 40), QStringLiteral("D"));
    if (name == QLatin1String("cddb"))
        return Glyph(QColor(52, 120, 200), QStringLiteral("DB"), false);
    if (name == QLatin1String("open"))
        return Folder(QColor(230, 190, 80));
    if (name == QLatin1String("save"))
        return Arrow(blue, false);
    if (name == QLatin1String("delete"))
        return Glyph(QColor(170, 50, 50), QStringLiteral("×"));
    if (name == QLatin1String("web"))
        return Glyph(blue, QStringLiteral("w"));
    if (name == QLatin1String("text"))
        return Document(QColor(90, 90, 90), QStringLiteral("T"));
    return Canvas();
}

}   // namespace

QIcon FileImage(int index)
{
    static QHash<QString, QIcon> cache;
    return Cached(cache, QString::number(index), MakeFileImage);
}

QIcon TabImage(int index)
{
    static QHash<QString, QIcon> cache;
    return Cached(cache, QString::number(index), MakeTabImage);
}

QIcon MenuImage(int index)
{
    static QHash<QString, QIcon> cache;
    return Cached(cache, QString::number(index), MakeMenuImage);
}

QIcon ToolImage(const QString& name)
{
    static QHash<QString, QIcon> cache;
    return Cached(cache, name, MakeToolImage);
}
