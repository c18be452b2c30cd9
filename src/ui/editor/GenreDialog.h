// The dialog "Свои жанры" behind the editor's "Жанр:" link: the user's own genres, one per line, and
// whether saving a tag adds a new genre by itself.
#pragma once

#include "shell/Genres.h"

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class TIniDocument;

class TGenreDialog : public QDialog {
    Q_OBJECT
public:
    // Genres: the list edited (the user's genres when null); Settings: "Main"/"GenreSave" (the settings
    // document when null).
    explicit TGenreDialog(TGenreList* genres = nullptr, TIniDocument* settings = nullptr, QWidget* parent = nullptr);

    QCheckBox* cbGenreSave = nullptr;
    QPlainTextEdit* mGenres = nullptr;

protected:
    // However it closes, the list takes the memo's lines and the check box is stored.
    void done(int result) override;

private:
    TGenreList& Genres() const;
    TIniDocument& Settings() const;
    TGenreList* FGenres;
    TIniDocument* FSettings;
};

// Shows the dialog modally over the user's genres and the settings document.
void ShowGenreDialog(QWidget* parent, TGenreList* genres = nullptr, TIniDocument* settings = nullptr);
