#include "ui/window/UpdateDialog.h"

#include "online/CoverSearch.h"
#include "online/OnlineSettings.h"
#include "online/UpdateCheck.h"
#include "shell/Settings.h"
#include "ui/window/SharedMenus.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"

#include <QCoreApplication>
#include <QEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

std::function<int(TUpdateDialog&)> gShowHook;
std::function<bool(const QUrl&)> gOpenHook;

QString UpdateBase() { return ReadOnlineSettings(SettingsIni()).UpdateURL; }

// Sees the window close, so that a silent check under way stops at once.
class TCloseWatch : public QObject {
public:
    explicit TCloseWatch(QObject* parent) : QObject(parent) {}
    bool Closing = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            Closing = true;
        return false;
    }
};

}   // namespace

void SetNewVersionShowHook(std::function<int(TUpdateDialog&)> hook) { gShowHook = std::move(hook); }
void SetOpenUrlHook(std::function<bool(const QUrl&)> hook) { gOpenHook = std::move(hook); }

bool OpenAddress(const QUrl& url, QWidget* parent, QString* failed)
{
    if (gOpenHook ? gOpenHook(url) : QDesktopServices::openUrl(url))
        return true;
    // A system without a browser, or one that failed to start: the user can still go there.
    const QString text =
        QStringLiteral("Не удалось открыть браузер. Скопируйте адрес и откройте его в браузере сами:\n") +
        (url.isLocalFile() ? url.toLocalFile() : url.toString());
    if (failed)
        *failed = text;
    else
        ShowMessageBox(parent, QMessageBox::Warning, QStringLiteral("Lyrevane Tagger"), text);
    return false;
}

bool OpenWebAddress(const QString& url, QWidget* parent, QString* failed)
{
    if (!IsWebAddress(url))
        return false;
    return OpenAddress(QUrl(url.trimmed()), parent, failed);
}

TUpdateDialog::TUpdateDialog(int version, const QString& change, const QString& url, QWidget* parent)
    : QDialog(parent, Qt::Tool), FUrl(url)
{
    setWindowTitle(QStringLiteral("Новая версия"));
    resize(369, 242);
    auto* layout = new QVBoxLayout(this);
    lbNewVersion = new QLabel(QStringLiteral("Доступна новая версия ") + FormatVersion(version), this);
    layout->addWidget(lbNewVersion);
    auto* divider = new QLabel(QStringLiteral("Изменения"), this);
    divider->setStyleSheet(QStringLiteral("font-weight: bold"));
    layout->addWidget(divider);
    mmChanges = new QPlainTextEdit(change, this);
    mmChanges->setReadOnly(true);
    layout->addWidget(mmChanges, 1);
    bUpdate = new QPushButton(QStringLiteral("Обновить"), this);
    layout->addWidget(bUpdate, 0, Qt::AlignHCenter);
    // An answer naming anything but a web page gets no button to open it.
    bUpdate->setEnabled(IsWebAddress(FUrl));
    connect(bUpdate, &QPushButton::clicked, this, [this] {
        OpenWebAddress(FUrl, this);
        accept();
    });
}

void CheckForUpdate(QWidget* parent)
{
    if (SharedMenus()) {
        SharedMenus()->MenuUpdate->setText(QStringLiteral("Проверить обновление"));
        SharedMenus()->MenuUpdate->setIcon(QIcon());
    }
    SettingsIni().WriteBool(QStringLiteral("Update"), QStringLiteral("New"), false);
    const QString base = UpdateBase();
    if (base.isEmpty()) {
        ShowMessageBox(parent, QMessageBox::Information, QStringLiteral("Проверка обновления"),
                       QStringLiteral("Адрес службы обновлений не задан (\"Update\"/\"URL\" в настройках)"));
        return;
    }
    QPointer<TProgress> progress = TProgress::Init(parent);
    progress->setWindowTitle(QStringLiteral("Проверка обновления"));
    progress->Bar->setRange(0, 0);
    const TUpdateResult result = CheckUpdate(base, false, [&progress] { return !progress || progress->Stop; });
    if (progress)
        progress->Finish();
    switch (result.Outcome) {
    case TUpdateOutcome::NoAddress:
    case TUpdateOutcome::Stopped: return;
    case TUpdateOutcome::Failed:
        ShowMessageBox(parent, QMessageBox::Critical, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось проверить обновление: %1").arg(result.ErrorText));
        return;
    case TUpdateOutcome::BadAnswer:
        ShowMessageBox(parent, QMessageBox::Critical, QStringLiteral("Ошибка"),
                       QStringLiteral("Некорректный ответ сервера"));
        return;
    case TUpdateOutcome::Current:
        ShowMessageBox(parent, QMessageBox::Information, QStringLiteral("Актуальная версия"),
                       QStringLiteral("Вы используете последнюю версию программы"));
        return;
    case TUpdateOutcome::NewVersion: {
        TUpdateDialog window(result.Answer.Version, result.Answer.Change, result.Answer.Url, parent);
        if (gShowHook)
            gShowHook(window);
        else
            window.exec();
        return;
    }
    }
}

bool IsNewVersionAvailable(const std::function<bool()>& closing)
{
    const TUpdateResult result = CheckUpdate(UpdateBase(), true, [&closing] {
        return (closing && closing()) || QCoreApplication::closingDown();
    });
    return result.Outcome == TUpdateOutcome::NewVersion;
}

void InstallUpdateCheck(TMainWindow& form)
{
    QPointer<TMainWindow> window(&form);
    auto* watch = new TCloseWatch(&form);
    form.installEventFilter(watch);
    QPointer<TCloseWatch> closing(watch);
    // Without an update address the weekly timer has nothing to ask and records nothing.
    if (!UpdateBase().isEmpty())
        form.SilentUpdateCheck = [window, closing] {
            if (closing)
                closing->Closing = false;
            return IsNewVersionAvailable([window, closing] { return !window || !closing || closing->Closing; });
        };
    if (SharedMenus())
        SharedMenus()->SetUpdateCheckHandler([window] { CheckForUpdate(window); });
}
