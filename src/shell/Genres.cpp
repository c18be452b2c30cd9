#include "shell/Genres.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

qsizetype TGenreList::LowerBound(const QString& genre) const
{
    return std::lower_bound(FItems.begin(), FItems.end(), genre,
                            [](const QString& a, const QString& b) {
                                return QString::compare(a, b, Qt::CaseInsensitive) < 0;
                            }) -
           FItems.begin();
}

bool TGenreList::Contains(const QString& genre) const
{
    const qsizetype i = LowerBound(genre);
    return i < FItems.size() && QString::compare(FItems.at(i), genre, Qt::CaseInsensitive) == 0;
}

bool TGenreList::Add(const QString& genre)
{
    const qsizetype i = LowerBound(genre);
    if (i < FItems.size() && QString::compare(FItems.at(i), genre, Qt::CaseInsensitive) == 0)
        return false;
    FItems.insert(i, genre);
    return true;
}

void TGenreList::LoadFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE"))
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    else
        text = AnsiToUnicode(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            Add(line);
    }
}

bool TGenreList::SaveToFile(const QString& fileName) const
{
    QByteArray out("\xEF\xBB\xBF");
    for (const QString& g : FItems)
        out += g.toUtf8() + '\n';
    return WriteFileAtomically(fileName, out);
}
