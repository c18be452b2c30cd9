#include "ui/patterns/ImportFilePanel.h"

#include "platform/FileUtils.h"
#include "ui/window/SharedMenus.h"
#include "ui/window/Messages.h"
#include "ui/browser/SongListView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

TSongListRows ListRows(const TSongListView* list)
{
    TSongListRows rows;
    if (!list)
        return rows;
    const TSongListModel* model = list->Model();
    rows.resize(model->Count());
    for (int i = 0; i < model->Count(); ++i)
        rows[i].Song = model->Row(i).Data - 1;
    for (int row : SelectedRows(list->selectionModel()))
        if (row >= 0 && row < rows.size())
            rows[row].Selected = true;
    return rows;
}

TImportFilePanel::TImportFilePanel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bOpen = new QToolButton(this);
    bOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    bOpen->setToolTip(QStringLiteral("Открыть текстовый файл"));
    bEdit = new QToolButton(this);
    bEdit->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    bEdit->setToolTip(QStringLiteral("Изменить"));
    bEdit->setEnabled(false);
    lFile = new QLabel(QStringLiteral("Текстовый файл"), this);
    layout->addWidget(bOpen);
    layout->addWidget(bEdit);
    layout->addWidget(lFile, 1);
    connect(bOpen, &QToolButton::clicked, this, &TImportFilePanel::OpenClick);
    connect(bEdit, &QToolButton::clicked, this, &TImportFilePanel::EditClick);
}

void TImportFilePanel::OpenClick()
{
    const QString file = TSharedMenus::OpenText(window());
    if (!file.isEmpty())
        OpenFile(file);
}

bool TImportFilePanel::OpenFile(const QString& fileName)
{
    QString error;
    if (!Load || !Load(fileName, &error)) {
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось открыть ") + FileNameOnly(fileName) +
                           (error.isEmpty() ? QString() : QStringLiteral(" (") + error + QLatin1Char(')')));
        return false;
    }
    FFileName = fileName;
    lFile->setText(QStringLiteral("Текстовый файл: ") + FileNameOnly(fileName));
    lFile->setToolTip(fileName);
    bEdit->setEnabled(true);
    Q_EMIT Loaded();
    return true;
}

bool TImportFilePanel::Reload() { return !FFileName.isEmpty() && OpenFile(FFileName); }

void TImportFilePanel::EditClick()
{
    if (FFileName.isEmpty())
        return;
    // The desktop's editor runs on its own; we cannot wait for it, so the user says when the file is ready.
    if (OpenInEditor)
        OpenInEditor(FFileName);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(FFileName));
    if (AskQuestion(window(), QStringLiteral("Импорт"),
                    QStringLiteral("Файл \"%1\" открыт в текстовом редакторе.\nПеречитать его после сохранения?")
                        .arg(FileNameOnly(FFileName))))
        Reload();
}
