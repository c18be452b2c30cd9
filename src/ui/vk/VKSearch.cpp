#include "ui/vk/VKSearch.h"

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

TfVKSearch::TfVKSearch(const QString& apiURL, const QString& apiVersion, QWidget* parent)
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
    ButtonedEdit1 = new QLineEdit(this);
    ButtonedEdit1->setPlaceholderText(QStringLiteral("Поиск"));
    QAction* searchAction = ButtonedEdit1->addAction(ToolImage(QStringLiteral("lookup")), QLineEdit::TrailingPosition);
    layout->addWidget(ButtonedEdit1);
    CheckBox1 = new QCheckBox(QStringLiteral("Только по названию исполнителя"), this);
    layout->addWidget(CheckBox1);
    ListView1 = new QTreeWidget(this);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setHeaderLabels({QStringLiteral("Название"), QStringLiteral("Исполнитель"), QStringLiteral("Длительность")});
    ListView1->header()->resizeSection(0, 180);
    ListView1->header()->resizeSection(1, 180);
    ListView1->header()->resizeSection(2, 70);
    layout->addWidget(ListView1, 1);
    Button1 = new QPushButton(QStringLiteral("Добавить"), this);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(ButtonedEdit1, &QLineEdit::returnPressed, this, &TfVKSearch::ButtonedEdit1Search);
    connect(searchAction, &QAction::triggered, this, &TfVKSearch::ButtonedEdit1Search);
    connect(Button1, &QPushButton::clicked, this, &TfVKSearch::Button1Click);
}

TfVKSearch::~TfVKSearch() = default;

int TfVKSearch::Search(const QString& accessToken)
{
    FAudio->SetAccessToken(accessToken);
    Added = false;
    exec();
    return 1;
}

void TfVKSearch::ButtonedEdit1Search()
{
    const QString text = ButtonedEdit1->text().trimmed();
    if (text.isEmpty())
        return;
    TProgress* progress = TProgress::Init(this);
    progress->SetMaximum(0);
    FAudio->Connection().Stopped = [progress] { return progress->Stop; };
    ListView1->clear();
    try {
        TVKTracks& tracks = FAudio->Tracks();
        tracks.Search(text, true, false, CheckBox1->isChecked(), vkasPopularity, 0, 100);
        for (int i = 0; i < tracks.Count(); ++i) {
            TVKTrack& t = tracks.GetTrack(i);
            t.Load();
            auto* item = new QTreeWidgetItem(ListView1, {t.Title(), t.Artist(),
                                                         QStringLiteral("%1:%2").arg(t.Duration() / 60, 2, 10, QLatin1Char('0'))
                                                             .arg(t.Duration() % 60, 2, 10, QLatin1Char('0'))});
            item->setCheckState(0, Qt::Unchecked);
            progress->ProcessMessages();
        }
    } catch (const EVKException& e) {
        progress->Finish();
        FAudio->Connection().Stopped = nullptr;
        const QString text = e.ErrorCode() == kVKErrorAuthorization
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

void TfVKSearch::Button1Click()
{
    TProgress* progress = TProgress::Init(this);
    progress->SetMaximum(0);
    QString failures;
    bool any = false;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListView1->topLevelItem(i);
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
