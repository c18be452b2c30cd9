#include "ui/browser/PathBar.h"

#include "platform/Paths.h"
#include "ui/window/Images.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>

QString ResolveTypedPath(const QString& typed, const QString& folder)
{
    QString path = QDir::fromNativeSeparators(typed.trimmed());
    if (path.isEmpty())
        return QString();
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (QDir::isRelativePath(path))
        path = QDir(folder).absoluteFilePath(path);
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

TPathBar::TPathBar(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FStack = new QStackedWidget(this);
    FCrumbs = new QWidget(FStack);
    FCrumbs->setAutoFillBackground(true);
    FCrumbs->setBackgroundRole(QPalette::Base);
    FCrumbs->installEventFilter(this);
    FCrumbLayout = new QHBoxLayout(FCrumbs);
    FCrumbLayout->setContentsMargins(2, 0, 2, 0);
    FCrumbLayout->setSpacing(0);
    FEdit = new QLineEdit(FStack);
    FEdit->installEventFilter(this);
    FStack->addWidget(FCrumbs);
    FStack->addWidget(FEdit);
    FStack->setFixedHeight(FEdit->sizeHint().height());
    FButton = new QToolButton(this);
    FButton->setIcon(ToolImage(QStringLiteral("reload")));
    FButton->setToolTip(QStringLiteral("Обновить"));
    FButton->setAutoRaise(true);
    FButton->setFixedHeight(FEdit->sizeHint().height());
    layout->addWidget(FStack, 1);
    layout->addWidget(FButton);
    connect(FButton, &QToolButton::clicked, this, &TPathBar::ButtonClick);
    connect(FEdit, &QLineEdit::returnPressed, this, &TPathBar::Submit);
    RebuildCrumbs();
}

void TPathBar::SetPath(const QString& path, bool notify)
{
    FPath = path;
    FEdit->setText(QDir::toNativeSeparators(path));
    RebuildCrumbs();
    if (notify)
        Q_EMIT PathChanged(path);
}

QString TPathBar::DisplayText() const { return FEdit->text(); }

bool TPathBar::Editing() const { return FStack->currentWidget() == FEdit; }

void TPathBar::BeginEdit()
{
    FEdit->setText(QDir::toNativeSeparators(FPath));
    FStack->setCurrentWidget(FEdit);
    FButton->setIcon(ToolImage(QStringLiteral("go")));
    FButton->setToolTip(QStringLiteral("Перейти"));
    FEdit->setFocus();
    FEdit->selectAll();
}

void TPathBar::EndEdit()
{
    FStack->setCurrentWidget(FCrumbs);
    FButton->setIcon(ToolImage(QStringLiteral("reload")));
    FButton->setToolTip(QStringLiteral("Обновить"));
    FEdit->setText(QDir::toNativeSeparators(FPath));
}

void TPathBar::Submit()
{
    const QString typed = FEdit->text();
    EndEdit();
    SetPath(typed);
}

void TPathBar::ButtonClick()
{
    if (Editing())
        Submit();
    else
        Q_EMIT ReloadClicked();
}

void TPathBar::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    BeginEdit();
}

bool TPathBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FCrumbs && event->type() == QEvent::MouseButtonPress) {
        BeginEdit();
        return true;
    }
    if (watched == FEdit) {
        // Leaving the box (other than through its own button) gives up the typed text.
        if (event->type() == QEvent::FocusOut && !FButton->underMouse())
            EndEdit();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            EndEdit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TPathBar::RebuildCrumbs()
{
    // Later, not now: the crumb being clicked may be the one that asked for this.
    while (QLayoutItem* item = FCrumbLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The first button offers the usual places; the others are the components of the path.
    auto* places = new QToolButton(FCrumbs);
    places->setAutoRaise(true);
    places->setText(QStringLiteral("»"));
    places->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(places);
    const struct {
        const char* Caption;
        TSpecialFolder Folder;
    } kPlaces[] = {{"Рабочий стол", TSpecialFolder::Desktop},
                   {"Документы", TSpecialFolder::Documents},
                   {"Музыка", TSpecialFolder::Music},
                   {"Домашняя папка", TSpecialFolder::Home}};
    for (const auto& place : kPlaces) {
        const QString folder = GetSpecialFolderPath(place.Folder);
        if (folder.isEmpty())
            continue;
        menu->addAction(QString::fromUtf8(place.Caption), this, [this, folder] { SetPath(folder); });
    }
    places->setMenu(menu);
    FCrumbLayout->addWidget(places);

    const QString native = QDir::toNativeSeparators(FPath);
    const QChar sep = QDir::separator();
    QStringList parts = native.split(sep, Qt::SkipEmptyParts);
    QString built = native.startsWith(sep) ? QString(sep) : QString();
    if (native.startsWith(sep)) {
        auto* root = new QToolButton(FCrumbs);
        root->setAutoRaise(true);
        root->setText(QString(sep));
        connect(root, &QToolButton::clicked, this, [this, sep] { SetPath(QString(sep)); });
        FCrumbLayout->addWidget(root);
    }
    for (int i = 0; i < parts.size(); ++i) {
        built += parts[i];
        const QString target = built;
        auto* crumb = new QToolButton(FCrumbs);
        crumb->setAutoRaise(true);
        crumb->setText(parts[i]);
        connect(crumb, &QToolButton::clicked, this, [this, target] { SetPath(target); });
        FCrumbLayout->addWidget(crumb);
        if (i + 1 < parts.size()) {
            auto* arrow = new QLabel(QStringLiteral("›"), FCrumbs);
            FCrumbLayout->addWidget(arrow);
            built += sep;
        }
    }
    FCrumbLayout->addStretch(1);
}
