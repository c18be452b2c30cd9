#include "patterns/TrackNumbering.h"

QString TTrackNumbering::FieldText() const
{
    QString text = QStringLiteral("<track ");
    if (FStartEnabled)
        text += QLatin1Char('|') + QString::number(FStart) + QLatin1Char(' ');
    text += FWidth + QLatin1Char('>');
    if (FWithTotal)
        text += QLatin1Char('/') + QString::number(FTotal);
    return text;
}

void AddUserGenres(TGenreList& userGenres, QStringList& list)
{
    TGenreList kept;
    for (const QString& genre : userGenres.Items()) {
        if (genre.trimmed().isEmpty() || list.contains(genre, Qt::CaseInsensitive))
            continue;
        kept.Add(genre);
        list << genre;
    }
    userGenres = kept;
}

void DelUserGenres(const TGenreList& userGenres, QStringList& list)
{
    for (const QString& genre : userGenres.Items())
        list.removeAll(genre);
}

void SetUserGenresFromLines(TGenreList& userGenres, const QStringList& lines)
{
    userGenres.Clear();
    for (const QString& line : lines)
        if (!line.trimmed().isEmpty())
            userGenres.Add(line);
}
