// The text-file import of the name pages (open, "Изменить" in the desktop's text editor, reload), and the
// song list's rows as the page logic takes them.
#pragma once

#include "patterns/SongList.h"

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class TSongListView;

// Every row of the list in list order, with its song index and whether it is selected.
TSongListRows ListRows(const TSongListView* list);

class TImportFilePanel : public QWidget {
    Q_OBJECT
public:
    explicit TImportFilePanel(QWidget* parent = nullptr);

    // Loads the file's lines through Load (the page's logic); shows a box when it cannot be read.
    std::function<bool(const QString& fileName, QString* error)> Load;
    bool OpenFile(const QString& fileName);
    const QString& FileName() const { return FFileName; }
    // "Изменить": the file opens in the desktop's text editor; the page offers to read it again.
    void EditClick();
    bool Reload();
    // How a file is opened for editing (the desktop's text editor when empty; tests replace it).
    inline static std::function<void(const QString& fileName)> OpenInEditor;

    QToolButton* bOpen = nullptr;
    QToolButton* bEdit = nullptr;
    QLabel* lFile = nullptr;

Q_SIGNALS:
    // New lines were loaded.
    void Loaded();

private:
    void OpenClick();
    QString FFileName;
};
