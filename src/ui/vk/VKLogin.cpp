#include "ui/vk/VKLogin.h"

#include "ui/window/UpdateDialog.h"
#include "vk/VKAuthorize.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

std::unique_ptr<TVKLoginView> CreateVKLoginView(QWidget* parent)
{
    return std::make_unique<TVKPasteLoginPanel>(parent);
}

TVKPasteLoginPanel::TVKPasteLoginPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frVKPasteLogin"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("1. Откройте страницу входа ВКонтакте в браузере и разрешите доступ к аудиозаписям.\n"
                       "2. Браузер перейдёт на пустую страницу. Скопируйте её адрес из адресной строки целиком "
                       "и вставьте ниже."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* grid = new QGridLayout;
    eURL = new QLineEdit(this);
    eURL->setReadOnly(true);
    bOpen = new QPushButton(QStringLiteral("Открыть в браузере"), this);
    grid->addWidget(new QLabel(QStringLiteral("Страница входа:"), this), 0, 0);
    grid->addWidget(eURL, 0, 1);
    grid->addWidget(bOpen, 0, 2);
    eRedirect = new QLineEdit(this);
    eRedirect->setPlaceholderText(QStringLiteral("Адрес страницы после входа"));
    eRedirect->setClearButtonEnabled(true);
    bLogin = new QPushButton(QStringLiteral("Войти"), this);
    grid->addWidget(new QLabel(QStringLiteral("Адрес после входа:"), this), 1, 0);
    grid->addWidget(eRedirect, 1, 1);
    grid->addWidget(bLogin, 1, 2);
    layout->addLayout(grid);
    lStatus = new QLabel(this);
    lStatus->setWordWrap(true);
    lStatus->setStyleSheet(QStringLiteral("color: #b00000;"));
    layout->addWidget(lStatus);
    layout->addStretch(1);
    connect(bOpen, &QPushButton::clicked, this, &TVKPasteLoginPanel::bOpenClick);
    connect(bLogin, &QPushButton::clicked, this, &TVKPasteLoginPanel::bLoginClick);
    connect(eRedirect, &QLineEdit::returnPressed, this, &TVKPasteLoginPanel::bLoginClick);
}

void TVKPasteLoginPanel::Start(TVKAuthorize& auth)
{
    FAuth = &auth;
    eURL->setText(auth.URL());
    eURL->setCursorPosition(0);
    eRedirect->clear();
    lStatus->clear();
}

void TVKPasteLoginPanel::bOpenClick()
{
    if (!FAuth)
        return;
    QString failed;
    if (OpenWebAddress(FAuth->URL(), this, &failed) || failed.isEmpty())
        return;
    // No browser took it: the address is selected in its field, ready to copy.
    lStatus->setText(failed);
    lStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    eURL->setFocus();
    eURL->selectAll();
}

void TVKPasteLoginPanel::bLoginClick()
{
    if (!FAuth)
        return;
    const QString address = eRedirect->text().trimmed();
    if (address.isEmpty())
        return;
    switch (FAuth->ReceiveAddress(address)) {
    case TVKAuthorize::arElsewhere:
        lStatus->setText(QStringLiteral("Это не адрес страницы, на которую ВКонтакте переходит после входа. Он "
                                        "должен начинаться с %1")
                             .arg(FAuth->RedirectURI()));
        break;
    case TVKAuthorize::arIncomplete: lStatus->setText(QStringLiteral("Вход не выполнен: ") + FAuth->LastError()); break;
    case TVKAuthorize::arAuthorized:
        // The address holds the token: it does not stay on the screen.
        eRedirect->clear();
        lStatus->clear();
        break;
    }
}
