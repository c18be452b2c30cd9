#include "ui/editor/LyricsPage.h"

#include "ui/editor/CheckEdit.h"
#include "ui/window/Images.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>

TLyricsPage::TLyricsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsLyrics"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    Lyrics = new TCheckMemo(this);
    Lyrics->setObjectName(QStringLiteral("Lyrics"));
    row->addWidget(Lyrics, 1);

    ToolBar = new QToolBar(this);
    ToolBar->setOrientation(Qt::Vertical);
    ToolBar->setIconSize(QSize(16, 16));
    const auto addButton = [this](const QString& icon, const QString& hint, const char* name) {
        auto* button = new QToolButton(ToolBar);
        button->setObjectName(QLatin1String(name));
        button->setIcon(ToolImage(icon));
        button->setToolTip(hint);
        button->setAutoRaise(true);
        ToolBar->addWidget(button);
        return button;
    };
    tbOpenLyrics = addButton(QStringLiteral("text"), QStringLiteral("Загрузить из текстового файла "), "tbOpenLyrics");
    tbLookupLyrics = addButton(QStringLiteral("web"), QStringLiteral("Искать в интернете"), "tbLookupLyrics");
    pmLyricsFind = new QMenu(tbLookupLyrics);
    piLyricsURL = pmLyricsFind->addAction(QStringLiteral("URL"));
    piLyricsURL->setEnabled(false);
    pmLyricsFind->addSeparator();
    tbLookupLyrics->setMenu(pmLyricsFind);
    tbLookupLyrics->setPopupMode(QToolButton::MenuButtonPopup);
    // Enabled once "lyrics.js" names a site.
    tbLookupLyrics->setEnabled(false);
    tbSaveLyrics = addButton(QStringLiteral("save"), QStringLiteral("Сохранить в файл"), "tbSaveLyrics");
    row->addWidget(ToolBar);
}
