#include "ui/editor/GenreDialog.h"

#include "patterns/PatternEngine.h"
#include "patterns/TrackNumbering.h"
#include "shell/Settings.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>

TGenreDialog::TGenreDialog(TGenreList* genres, TIniDocument* settings, QWidget* parent)
    : QDialog(parent), FGenres(genres), FSettings(settings)
{
    setWindowTitle(QStringLiteral("Свои жанры"));
    setWindowFlags(windowFlags() | Qt::Tool);
    auto* layout = new QVBoxLayout(this);
    cbGenreSave = new QCheckBox(QStringLiteral("Добавлять жанр при сохранение тега"), this);
    cbGenreSave->setChecked(Settings().ReadBool(QStringLiteral("Main"), QStringLiteral("GenreSave"), true));
    mGenres = new QPlainTextEdit(this);
    mGenres->setLineWrapMode(QPlainTextEdit::NoWrap);
    mGenres->setPlainText(Genres().Items().join(QLatin1Char('\n')));
    layout->addWidget(cbGenreSave);
    layout->addWidget(mGenres, 1);
    // No smaller than the check box's caption needs.
    resize(std::max(260, sizeHint().width()), 320);
}

TGenreList& TGenreDialog::Genres() const { return FGenres ? *FGenres : UserGenres(); }
TIniDocument& TGenreDialog::Settings() const { return FSettings ? *FSettings : SettingsIni(); }

void TGenreDialog::done(int result)
{
    SetUserGenresFromLines(Genres(), SplitTextLines(mGenres->toPlainText()));
    Settings().WriteBool(QStringLiteral("Main"), QStringLiteral("GenreSave"), cbGenreSave->isChecked());
    QDialog::done(result);
}

void ShowGenreDialog(QWidget* parent, TGenreList* genres, TIniDocument* settings)
{
    TGenreDialog dialog(genres, settings, parent);
    dialog.exec();
}
