#include "ui/editor/GenreDialog.h"

#include "patterns/PatternEngine.h"
#include "patterns/TrackNumbering.h"
#include "shell/Settings.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TfGenreCtr::TfGenreCtr(TGenreList* genres, TIniDocument* settings, QWidget* parent)
    : QDialog(parent), FGenres(genres), FSettings(settings)
{
    setWindowTitle(QStringLiteral("Свои жанры"));
    setWindowFlags(windowFlags() | Qt::Tool);
    setMinimumSize(180, 180);
    auto* layout = new QVBoxLayout(this);
    cbGenreSave = new QCheckBox(QStringLiteral("Добавлять жанр при сохранение тега"), this);
    cbGenreSave->setChecked(Settings().ReadBool(QStringLiteral("Main"), QStringLiteral("GenreSave"), true));
    mGenres = new QPlainTextEdit(this);
    mGenres->setLineWrapMode(QPlainTextEdit::NoWrap);
    mGenres->setPlainText(Genres().Items().join(QLatin1Char('\n')));
    layout->addWidget(cbGenreSave);
    layout->addWidget(mGenres, 1);
    resize(260, 320);
}

TGenreList& TfGenreCtr::Genres() const { return FGenres ? *FGenres : UserGenres(); }
TIniDocument& TfGenreCtr::Settings() const { return FSettings ? *FSettings : SettingsIni(); }

void TfGenreCtr::done(int result)
{
    SetUserGenresFromLines(Genres(), SplitTextLines(mGenres->toPlainText()));
    Settings().WriteBool(QStringLiteral("Main"), QStringLiteral("GenreSave"), cbGenreSave->isChecked());
    QDialog::done(result);
}

void ShowGenreDialog(QWidget* parent, TGenreList* genres, TIniDocument* settings)
{
    TfGenreCtr dialog(genres, settings, parent);
    dialog.exec();
}
