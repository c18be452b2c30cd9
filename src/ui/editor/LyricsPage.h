// The editor's page "Слова песни": the lyrics field and its tool bar (open a text file, the web search menu,
// save to text files). The editor does the work; this page only shows.
#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class TCheckMemo;

class TLyricsPage : public QWidget {
    Q_OBJECT
public:
    explicit TLyricsPage(QWidget* parent = nullptr);

    TCheckMemo* Lyrics = nullptr;
    QToolBar* ToolBar = nullptr;
    QToolButton* tbOpenLyrics = nullptr;
    QToolButton* tbLookupLyrics = nullptr;
    QMenu* pmLyricsFind = nullptr;
    QAction* piLyricsURL = nullptr;   // the page the last found lyrics came from
    // One radio entry per site of "lyrics.js" after the separator: the site's name in Data, its index in
    // the "siteIndex" property.
    QToolButton* tbSaveLyrics = nullptr;
};
