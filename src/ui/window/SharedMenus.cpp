#include "ui/window/SharedMenus.h"

#include "metadata/SongIO.h"
#include "patterns/PatternEngine.h"
#include "patterns/ReplaceRules.h"
#include "ui/window/Images.h"
#include "ui/window/UndoLogDialog.h"
#include "ui/window/UpdateDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPointer<TSharedMenus> gModule;

const char* const kHomePage = "https://github.com/lyrevane/lyrevane-tagger";

// The edit box or memo that has the focus, by kind; null when the focus is elsewhere.
struct TFocusedText {
    QLineEdit* Line = nullptr;
    QPlainTextEdit* Plain = nullptr;
    QTextEdit* Rich = nullptr;
    bool Valid() const { return Line || Plain || Rich; }
};

TFocusedText FocusedText(QWidget* widget = QApplication::focusWidget())
{
    TFocusedText t;
    if (!widget)
        return t;
    t.Line = qobject_cast<QLineEdit*>(widget);
    t.Plain = qobject_cast<QPlainTextEdit*>(widget);
    t.Rich = qobject_cast<QTextEdit*>(widget);
    if (t.Line && t.Line->isReadOnly())
        t.Line = nullptr;
    if (t.Plain && t.Plain->isReadOnly())
        t.Plain = nullptr;
    if (t.Rich && t.Rich->isReadOnly())
        t.Rich = nullptr;
    return t;
}

// Replaces the selection, or the whole text when nothing is selected, by Convert of it; undo keeps working.
void ConvertFocused(const std::function<QString(const QString&)>& convert,
                    QWidget* widget = QApplication::focusWidget())
{
    const TFocusedText t = FocusedText(widget);
    if (t.Line) {
        if (!t.Line->hasSelectedText())
            t.Line->selectAll();
        const int start = t.Line->selectionStart();
        const QString converted = convert(t.Line->selectedText());
        t.Line->insert(converted);
        t.Line->setSelection(start, int(converted.size()));
    } else if (t.Plain || t.Rich) {
        QTextCursor cursor = t.Plain ? t.Plain->textCursor() : t.Rich->textCursor();
        if (!cursor.hasSelection())
            cursor.select(QTextCursor::Document);
        const int start = cursor.selectionStart();
        // The memo's paragraph separators come back as line feeds and are converted as such.
        QString text = cursor.selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        const QString converted = convert(text);
        cursor.insertText(converted);
        cursor.setPosition(start);
        cursor.setPosition(start + int(converted.size()), QTextCursor::KeepAnchor);
        if (t.Plain)
            t.Plain->setTextCursor(cursor);
        else
            t.Rich->setTextCursor(cursor);
    }
}

void FocusedUndo(QWidget* w)
{
    const TFocusedText t = FocusedText(w);
    if (t.Line)
        t.Line->undo();
    if (t.Plain)
        t.Plain->undo();
    if (t.Rich)
        t.Rich->undo();
}
void FocusedCut(QWidget* w)
{
    const TFocusedText t = FocusedText(w);
    if (t.Line)
        t.Line->cut();
    if (t.Plain)
        t.Plain->cut();
    if (t.Rich)
        t.Rich->cut();
}
void FocusedCopy(QWidget* w)
{
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->copy();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->copy();
    if (auto* rich = qobject_cast<QTextEdit*>(w))
        rich->copy();
}
void FocusedPaste(QWidget* w)
{
    const TFocusedText t = FocusedText(w);
    if (t.Line)
        t.Line->paste();
    if (t.Plain)
        t.Plain->paste();
    if (t.Rich)
        t.Rich->paste();
}
void FocusedDelete(QWidget* w)
{
    const TFocusedText t = FocusedText(w);
    if (t.Line)
        t.Line->del();
    if (t.Plain)
        t.Plain->textCursor().removeSelectedText();
    if (t.Rich)
        t.Rich->textCursor().removeSelectedText();
}
void FocusedSelectAll(QWidget* w)
{
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->selectAll();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->selectAll();
    if (auto* rich = qobject_cast<QTextEdit*>(w))
        rich->selectAll();
}

// A dialog that frees itself as soon as it loses the focus.
class TAboutDialog : public QDialog {
public:
    explicit TAboutDialog(QWidget* parent) : QDialog(parent)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("О программе"));
        resize(525, 327);
        auto* layout = new QVBoxLayout(this);
        auto* name = new QLabel(QStringLiteral("Lyrevane Tagger"), this);
        QFont big = name->font();
        big.setPointSize(big.pointSize() + 8);
        big.setBold(true);
        name->setFont(big);
        name->setAlignment(Qt::AlignCenter);
        auto* version = new QLabel(QStringLiteral("Версия 1.0.6"), this);
        version->setAlignment(Qt::AlignCenter);
        auto* author = new QLabel(QStringLiteral("Автор: команда Lyrevane"), this);
        author->setAlignment(Qt::AlignCenter);
        auto* site = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(QLatin1String(kHomePage)), this);
        site->setAlignment(Qt::AlignCenter);
        site->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        site->setOpenExternalLinks(false);
        connect(site, &QLabel::linkActivated, this, [this](const QString& link) { OpenWebAddress(link, this); });
        layout->addStretch();
        layout->addWidget(name);
        layout->addWidget(version);
        layout->addWidget(author);
        layout->addWidget(site);
        layout->addStretch();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QDialog::changeEvent(event);
        if (event->type() == QEvent::ActivationChange && !isActiveWindow() && FWasActive)
            close();
        if (event->type() == QEvent::ActivationChange && isActiveWindow())
            FWasActive = true;
    }

private:
    bool FWasActive = false;
};

QString FilterOf(const QString& caption, const QString& masks)
{
    QString patterns = masks;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return caption == masks ? patterns : caption + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

}   // namespace

TSharedMenus* SharedMenus() { return gModule; }
void SetSharedMenus(TSharedMenus* module) { gModule = module; }

TSharedMenus::TSharedMenus(QObject* parent) : QObject(parent)
{
    MainMenu = new QMenu();
    MenuUndoLast = MainMenu->addAction(QStringLiteral("Отменить последнее изменение"));
    MenuUndoLast->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));   // shown here; the key itself is UndoKey
    MenuUndoLog = MainMenu->addAction(QStringLiteral("Журнал изменений…"));
    connect(MenuUndoLast, &QAction::triggered, this,
            [this] { UndoLastChange(QApplication::activeWindow(), FAfterUndo); });
    FUndoKey = new QAction(this);
    FUndoKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    FUndoKey->setShortcutContext(Qt::WindowShortcut);
    connect(FUndoKey, &QAction::triggered, this, [this] {
        // In a text field Ctrl+Z takes back typing: the field gets the key first, but a read-only one does not.
        QWidget* focus = QApplication::focusWidget();
        if (!qobject_cast<QLineEdit*>(focus) && !qobject_cast<QPlainTextEdit*>(focus) &&
            !qobject_cast<QTextEdit*>(focus))
            UndoLastChange(QApplication::activeWindow(), FAfterUndo);
    });
    connect(MenuUndoLog, &QAction::triggered, this, [this] {
        TUndoLogDialog log(FAfterUndo, QApplication::activeWindow());
        log.exec();
    });
    MenuRecode = MainMenu->addAction(QStringLiteral("Перекодировать теги…"));
    MenuRecode->setEnabled(false);
    connect(MenuRecode, &QAction::triggered, this, [this] {
        if (FRecode)
            FRecode();
    });
    MainMenu->addSeparator();
    MenuRunITunes = MainMenu->addAction(QStringLiteral("Запустить iTunes"));
    MenuRunITunes->setEnabled(false);
    MainMenu->addSeparator();
    MenuUpdate = MainMenu->addAction(QStringLiteral("Проверить обновление"));
    MenuUpdate->setEnabled(false);
    MenuAbout = MainMenu->addAction(QStringLiteral("О программе"));
    connect(MenuAbout, &QAction::triggered, this, [] { ShowAbout(QApplication::activeWindow()); });
    connect(MenuUpdate, &QAction::triggered, this, [this] {
        if (FUpdateCheck)
            FUpdateCheck();
    });
    connect(MenuRunITunes, &QAction::triggered, this, [this] {
        if (FRunPlayer)
            FRunPlayer();
    });

    TextMenu = new QMenu();
    CaseMenu = TextMenu->addMenu(QStringLiteral("Регистр"));
    const QStringList caseCaptions = {QStringLiteral("нижний регистр"), QStringLiteral("ВЕРХНИЙ РЕГИСТР"),
                                      QStringLiteral("Как. В предложениях."), QStringLiteral("Каждая Первая Верхняя")};
    for (int mode = 1; mode <= 4; ++mode) {
        QAction* action = CaseMenu->addAction(caseCaptions[mode - 1]);
        action->setData(mode);
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + mode)));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [mode] { ChangeCaseOfFocused(mode); });
        CaseActions << action;
    }
    ReplaceTextMenu = TextMenu->addMenu(QStringLiteral("Замена текста"));
    TransformTextEditor = ReplaceTextMenu->addAction(QStringLiteral("Редактор"));
    TransformTextEditor->setEnabled(false);
    connect(TransformTextEditor, &QAction::triggered, this, [this] {
        if (FRuleEditor)
            FRuleEditor();
    });
    QuickReplace = ReplaceTextMenu->addAction(QStringLiteral("Быстрая замена"));
    connect(QuickReplace, &QAction::triggered, this, [] { ShowQuickReplace(QApplication::activeWindow()); });
    ReplaceTextMenu->addSeparator();
    TextMenu->addSeparator();
    AddEditAction(QStringLiteral("Отменить"), QKeySequence(Qt::CTRL | Qt::Key_Z), FocusedUndo);
    TextMenu->addSeparator();
    AddEditAction(QStringLiteral("Вырезать"), QKeySequence(Qt::CTRL | Qt::Key_X), FocusedCut);
    AddEditAction(QStringLiteral("Копировать"), QKeySequence(Qt::CTRL | Qt::Key_C), FocusedCopy);
    AddEditAction(QStringLiteral("Вставить"), QKeySequence(Qt::CTRL | Qt::Key_V), FocusedPaste);
    AddEditAction(QStringLiteral("Удалить"), QKeySequence(), FocusedDelete);
    TextMenu->addSeparator();
    AddEditAction(QStringLiteral("Выделить все"), QKeySequence(Qt::CTRL | Qt::Key_A), FocusedSelectAll);

    UpdateReplaceText();
}

TSharedMenus::~TSharedMenus()
{
    delete MainMenu;
    delete TextMenu;
}

// The edit commands only show their keys: the edit boxes handle those keys themselves.
QAction* TSharedMenus::AddEditAction(const QString& caption, const QKeySequence& key, void (*run)(QWidget*))
{
    QAction* action = TextMenu->addAction(caption);
    if (!key.isEmpty())
        action->setText(caption + QLatin1Char('\t') + key.toString(QKeySequence::NativeText));
    connect(action, &QAction::triggered, this, [run] { run(QApplication::focusWidget()); });
    return action;
}

void TSharedMenus::SetRuleEditorHandler(std::function<void()> handler)
{
    FRuleEditor = std::move(handler);
    TransformTextEditor->setEnabled(bool(FRuleEditor));
}

void TSharedMenus::SetUpdateCheckHandler(std::function<void()> handler)
{
    FUpdateCheck = std::move(handler);
    MenuUpdate->setEnabled(bool(FUpdateCheck));
}

void TSharedMenus::SetRunPlayerHandler(std::function<void()> handler)
{
    FRunPlayer = std::move(handler);
    MenuRunITunes->setEnabled(bool(FRunPlayer));
}

void TSharedMenus::UpdateReplaceText()
{
    const QList<QAction*> actions = ReplaceTextMenu->actions();
    for (int i = 3; i < actions.size(); ++i) {
        ReplaceTextMenu->removeAction(actions[i]);
        delete actions[i];
    }
    for (const QString& set : RuleSetNames(ReplaceTextFile())) {
        // A single "&" in a set name would otherwise turn into a keyboard accelerator.
        QString caption = set;
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = ReplaceTextMenu->addAction(caption);
        connect(action, &QAction::triggered, this, [set] { ApplyRuleToFocused(set); });
    }
}

void TSharedMenus::InstallShortcuts(QWidget* window)
{
    for (QAction* action : CaseActions)
        window->addAction(action);
    window->addAction(FUndoKey);
}

void TSharedMenus::SetAfterUndoHandler(std::function<void()> handler) { FAfterUndo = std::move(handler); }

void TSharedMenus::SetRecodeHandler(std::function<void()> handler) { FRecode = std::move(handler); }

void TSharedMenus::ChangeCaseOfFocused(int mode)
{
    ConvertFocused([mode](const QString& text) { return ChangeCase(text, mode); });
}

void TSharedMenus::ApplyRuleToFocused(const QString& setName)
{
    ConvertFocused([&setName](const QString& text) { return ApplyRuleSet(text, setName); });
}

void TSharedMenus::ShowQuickReplace(QWidget* parent)
{
    QPointer<QWidget> target = QApplication::focusWidget();
    if (!FocusedText(target).Valid())
        return;
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Быстрая замена"));
    auto* form = new QFormLayout(&dialog);
    auto* find = new QLineEdit(&dialog);
    auto* replace = new QLineEdit(&dialog);
    form->addRow(QStringLiteral("Найти:"), find);
    form->addRow(QStringLiteral("Заменить на:"), replace);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Заменить все"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted || find->text().isEmpty() || !target)
        return;
    target->setFocus();
    const QString from = find->text();
    const QString to = replace->text();
    // The field that had the focus, not whatever has it while the dialog goes away.
    ConvertFocused([&](const QString& text) { return QString(text).replace(from, to); }, target);
}

QString TSharedMenus::AudioFilter() { return FilterOf(AudioFileMask(), AudioFileMask()); }

QStringList TSharedMenus::OpenSongs(QWidget* parent, const QString& start)
{
    return QFileDialog::getOpenFileNames(parent, QString(), start, AudioFilter(), nullptr, QFileDialog::ReadOnly);
}

QString TSharedMenus::OpenText(QWidget* parent, const QString& start)
{
    return QFileDialog::getOpenFileName(parent, QString(), start,
                                        FilterOf(QStringLiteral("Текстовые файлы"), QStringLiteral("*.txt")));
}

namespace {
QString SaveWith(QWidget* parent, const QString& proposed, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(parent, QString(), proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}
}   // namespace

QString TSharedMenus::SaveText(QWidget* parent, const QString& proposed)
{
    return SaveWith(parent, proposed, FilterOf(QStringLiteral("Текстовые файлы"), QStringLiteral("*.txt")),
                    QStringLiteral("txt"));
}

QString TSharedMenus::OpenImage(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        FilterOf(QStringLiteral("*.jpg;*.jpeg"), QStringLiteral("*.jpg;*.jpeg")));
}

QString TSharedMenus::SaveImage(QWidget* parent, const QString& proposed)
{
    return SaveWith(parent, proposed, FilterOf(QStringLiteral("*.jpg;*.jpeg"), QStringLiteral("*.jpg;*.jpeg")),
                    QStringLiteral("jpeg"));
}

QString TSharedMenus::SaveSong(QWidget* parent, const QString& proposed)
{
    return SaveWith(parent, proposed, FilterOf(QStringLiteral("MP3"), QStringLiteral("*.mp3")), QStringLiteral("mp3"));
}

QString TSharedMenus::ChooseFolder(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start);
}

void TSharedMenus::ShowAbout(QWidget* parent)
{
    auto* about = new TAboutDialog(parent);
    about->show();
    about->activateWindow();
}
