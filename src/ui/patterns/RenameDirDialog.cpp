#include "ui/patterns/RenameDirDialog.h"

#include "shell/Settings.h"
#include "ui/window/SharedMenus.h"
#include "ui/window/InputBox.h"
#include "ui/patterns/MaskFilePanel.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The browser's song, or, when its file did not read, the folder's first song that does.
TSong SongToNameFrom(const QString& folder, const TSong& song)
{
    TSong readable;
    if (TFolderRenamer::SongReads(song) || !TFolderRenamer::FirstReadableSong(folder, readable))
        return song;
    return readable;
}

}   // namespace

TRenameDirDialog::TRenameDirDialog(const QString& folder, const TSong& song, TIniDocument* settings, QWidget* parent)
    : QDialog(parent),
      FSettings(settings),
      FLogic(SongToNameFrom(TFolderRenamer::ResolveFolder(folder), song), settings ? *settings : SettingsIni()),
      FFolder(TFolderRenamer::ResolveFolder(folder))
{
    setWindowTitle(QStringLiteral("Имя папки"));
    setWindowFlags(windowFlags() | Qt::Tool);
    auto* layout = new QVBoxLayout(this);
    frMaskFile = new TMaskFilePanel(QStringLiteral("Маска папки"), settings, this);
    frMaskFile->SetText(FLogic.Mask());
    layout->addWidget(frMaskFile);
    auto* label = new QLabel(QStringLiteral("Новое имя"), this);
    layout->addWidget(label);
    auto* row = new QHBoxLayout();
    edNewName = new QLineEdit(this);
    label->setBuddy(edNewName);
    edNewName->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edNewName, &QLineEdit::customContextMenuRequested, this, [this](const QPoint& at) {
        edNewName->setFocus();
        if (SharedMenus())
            SharedMenus()->TextMenu->exec(edNewName->mapToGlobal(at));
    });
    bEndings = new QToolButton(this);
    bEndings->setText(QStringLiteral("…"));
    bEndings->setToolTip(QStringLiteral("Добавить окончание"));
    bEndings->setPopupMode(QToolButton::InstantPopup);
    pmEndings = new QMenu(bEndings);
    for (const QString& ending : TFolderRenamer::Endings())
        pmEndings->addAction(ending, this, [this, ending] { AppendEnding(ending); });
    pmEndings->addSeparator();
    pmEndings->addAction(QStringLiteral("Убрать"), this, [this] { AppendEnding(QString()); });
    bEndings->setMenu(pmEndings);
    bReplaceSymbol = new QToolButton(this);
    bReplaceSymbol->setText(QStringLiteral("\\/:*?"));
    bReplaceSymbol->setToolTip(QStringLiteral("Замена недопустимых символов"));
    row->addWidget(edNewName, 1);
    row->addWidget(bEndings);
    row->addWidget(bReplaceSymbol);
    layout->addLayout(row);
    bRename = new QPushButton(QStringLiteral("Переименовать"), this);
    bRename->setDefault(true);
    layout->addWidget(bRename, 0, Qt::AlignRight);
    resize(460, sizeHint().height());

    connect(frMaskFile, &TMaskFilePanel::Changed, this, [this] {
        FLogic.SetMask(frMaskFile->Text());
        ShowName();
    });
    connect(edNewName, &QLineEdit::textEdited, this, &TRenameDirDialog::NameEdited);
    connect(bReplaceSymbol, &QToolButton::clicked, this, &TRenameDirDialog::ReplaceSymbolClick);
    connect(bRename, &QPushButton::clicked, this, &TRenameDirDialog::RenameClick);
    ShowName();
}

TIniDocument& TRenameDirDialog::Settings() const { return FSettings ? *FSettings : SettingsIni(); }

void TRenameDirDialog::ShowName()
{
    const QSignalBlocker block(edNewName);
    edNewName->setText(FLogic.NewName());
    bRename->setEnabled(FLogic.CanRename());
}

void TRenameDirDialog::NameEdited(const QString& text)
{
    const int caret = edNewName->cursorPosition();
    FLogic.SetNewName(text);
    ShowName();
    edNewName->setCursorPosition(caret);
}

void TRenameDirDialog::AppendEnding(const QString& ending)
{
    FLogic.AppendEnding(ending);
    ShowName();
}

void TRenameDirDialog::ReplaceSymbolClick()
{
    QString answer = QString(FLogic.ReplaceSymbol());
    const QString prompt = QStringLiteral("Заменять недопустимые символы\r\n\\ / : * ? \" < > | в имени файла на:");
    if (!InputQuery(this, QStringLiteral("Заменять"), prompt, answer))
        return;
    QString message;
    if (!FLogic.SetReplaceSymbol(answer, &Settings(), &message)) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), message);
        return;
    }
    ShowName();
}

void TRenameDirDialog::RenameClick()
{
    if (!FLogic.CanRename())
        return;
    QString folder = FFolder;
    QString error;
    if (!FLogic.Rename(folder, &Settings(), &error)) {
        ShowOutcome(this, QStringLiteral("Папка не переименована: ") + error);
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), error);
        return;
    }
    ShowOutcome(this, QStringLiteral("Папка переименована: ") + QFileInfo(QDir::cleanPath(folder)).fileName());
    FFolder = folder;
    accept();
}

QString RenameFolderDialog(QWidget* parent, const QString& folder, const TSong& song, TIniDocument* settings)
{
    TRenameDirDialog dialog(folder, song, settings, parent);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.Folder();
}
