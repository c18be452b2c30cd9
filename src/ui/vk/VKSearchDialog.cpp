#include "ui/vk/VKSearchDialog.h"

#include "ui/window/Images.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"
#include "vk/VKAudio.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TVKSearchDialog::TVKSearchDialog(const QString& apiURL, const QString& apiVersion, QWidget* parent)
    : QDialog(parent), FAudio(std::make_unique<TVKAudio>(apiURL, apiVersion))
{
    setObjectName(QStringLiteral("fVKSearch"));
    setWindowTitle(QStringLiteral("VK"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(458, 530);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(this);
    header->setPixmap(TabImage(tiVK).pixmap(32, 32));
    header->setStyleSheet(QStringLiteral("background: white; padding: 6px;"));
    layout->addWidget(header);
    edSearch = new QLineEdit(this);
    edSearch->setPlaceholderText(QStringLiteral("Поиск"));
    QAction* searchAction = edSearch->addAction(ToolImage(QStringLiteral("lookup")), QLineEdit::TrailingPosition);
    layout->addWidget(edSearch);
    cbArtistOnly = new QCheckBox(QStringLiteral("Только по названию исполнителя"), this);
    layout->addWidget(cbArtistOnly);
    lvTracks = new QTreeWidget(this);
    lvTracks->setRootIsDecorated(false);
    lvTracks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvTracks->setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Исполнитель"),
                               QStringLiteral("Длительность")});
    lvTracks->header()->resizeSection(0, 180);
    lvTracks->header()->resizeSection(1, 180);
    lvTracks->header()->resizeSection(2, 70);
    layout->addWidget(lvTracks, 1);
    btAdd = new QPushButton(QStringLiteral("Добавить"), this);
    layout->addWidget(btAdd, 0, Qt::AlignHCenter);
    connect(edSearch, &QLineEdit::returnPressed, this, &TVKSearchDialog::SearchClick);
    connect(searchAction, &QAction::triggered, this, &TVKSearchDialog::SearchClick);
    connect(btAdd, &QPushButton::clicked, this, &TVKSearchDialog::AddClick);
}

TVKSearchDialog::~TVKSearchDialog() = default;

int TVKSearchDialog::Search(const QString& accessToken)
{
    FAudio->SetAccessToken(accessToken);
    Added = false;
    exec();
    return 1;
}

void TVKSearchDialog::SearchClick()
{
    const QString text = edSearch->text().trimmed();
    if (text.isEmpty())
        return;
    TProgress* progress = TProgress::Init(this);
    progress->SetMaximum(0);
    FAudio->Connection().Stopped = [progress] { return progress->Stop; };
    lvTracks->clear();
    try {
        TVKTracks& tracks = FAudio->Tracks();
        tracks.Search(text, true, false, cbArtistOnly->isChecked(), vkasPopularity, 0, 100);
        for (int i = 0; i < tracks.Count(); ++i) {
            TVKTrack& t = tracks.GetTrack(i);
            t.Load();
            auto* item = new QTreeWidgetItem(lvTracks, {t.Title(), t.Artist(),
                                                        QStringLiteral("%1:%2")
                                                            .arg(t.Duration() / 60, 2, 10, QLatin1Char('0'))
                                                            .arg(t.Duration() % 60, 2, 10, QLatin1Char('0'))});
            item->setCheckState(0, Qt::Unchecked);
            progress->ProcessMessages();
        }
    } catch (const EVKException& e) {
        progress->Finish();
        FAudio->Connection().Stopped = nullptr;
        const QString text =
            e.ErrorCode() == kVKErrorAuthorization
                ? QStringLiteral("Маркер доступа просрочен.\nПопробуйте обновить страницу.\nОшибка: ") + e.Message()
            : VKAudioClosed(e) ? VKAudioClosedMessage()
                               : e.Message() + QStringLiteral(" | ") + QString::number(e.ErrorCode());
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), text);
        return;
    } catch (const EVKError& e) {
        progress->Finish();
        FAudio->Connection().Stopped = nullptr;
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), e.Message());
        return;
    }
    FAudio->Connection().Stopped = nullptr;
    progress->Finish();
}

void TVKSearchDialog::AddClick()
{
    TProgress* progress = TProgress::Init(this);
    progress->SetMaximum(0);
    QString failures;
    bool any = false;
    for (int i = 0; i < lvTracks->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lvTracks->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        any = true;
        try {
            FAudio->Tracks().Add(i);
        } catch (const EVKError& e) {
            failures += item->text(0) + QStringLiteral(" - ") + item->text(1) + QStringLiteral(" (") + e.Message() +
                        QStringLiteral(")\n");
        }
        item->setCheckState(0, Qt::Unchecked);
        progress->ProcessMessages();
    }
    progress->Finish();
    if (!any)
        return;
    Added = true;
    if (!failures.isEmpty())
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось добавить следующие аудиозаписи:\n") + failures);
    else
        ShowMessageBox(this, QMessageBox::Information, QStringLiteral("VK"),
                       QStringLiteral("Все выбранные аудиозаписи добавлены успешно"));
}
