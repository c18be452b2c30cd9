#include "ui/patterns/ReportDialog.h"

#include "patterns/FailureText.h"
#include "platform/FileUtils.h"
#include "ui/patterns/ImportFilePanel.h"
#include "ui/window/InputBox.h"
#include "ui/window/Messages.h"
#include "ui/browser/SongListView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString DefaultChooseFile(QWidget* parent, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(parent, QString(), QDir::currentPath(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString ChooseReportFile(QWidget* parent, const QString& templateName)
{
    const QString ext = ReportFileExtension(templateName);
    const QString filter = QStringLiteral("%1 (*.%2)").arg(ext.toUpper(), ext);
    return TReportDialog::ChooseFile ? TReportDialog::ChooseFile(parent, filter, ext)
                                     : DefaultChooseFile(parent, filter, ext);
}

bool WriteReport(QWidget* parent, const QString& fileName, const QString& text)
{
    QString error;
    if (SaveReportFile(fileName, text, &error))
        return true;
    ShowMessageBox(parent, QMessageBox::Warning, QStringLiteral("Ошибка"),
                   QStringLiteral("Не удалось сохранить ") + FileNameOnly(fileName) + QStringLiteral(" (") +
                       RussianFailureText(error) + QLatin1Char(')'));
    return false;
}

}   // namespace

TReportDialog::TReportDialog(const TSongs& songs, const TSongListRows& rows, TIniDocument* templates, QWidget* parent)
    : QDialog(parent), FTemplates(templates), SongsGlobal(songs), FRows(rows)
{
    setWindowTitle(QStringLiteral("Конструктор отчетов"));
    auto* layout = new QHBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    auto* pattern = new QGroupBox(QStringLiteral("Шаблон"), splitter);
    auto* patternLayout = new QVBoxLayout(pattern);
    cbTemplates = new QComboBox(pattern);
    patternLayout->addWidget(cbTemplates);
    auto* bar = new QHBoxLayout();
    const auto tool = [pattern, bar](const QString& caption) {
        auto* b = new QToolButton(pattern);
        b->setText(caption);
        bar->addWidget(b);
        return b;
    };
    tbAdd = tool(QStringLiteral("Добавить"));
    tbDelete = tool(QStringLiteral("Удалить"));
    tbSave = tool(QStringLiteral("Сохранить"));
    tbRename = tool(QStringLiteral("Переименовать"));
    tbClear = tool(QStringLiteral("Очистить"));
    bar->addStretch();
    patternLayout->addLayout(bar);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QStringList bodyTokens = {"<artist>", "<title>",   "<album>", "<track>",    "<year>", "<genre>",
                                    "<lyrics>", "<bitrate>", "<durat>", "<filename>", "<size>", "<num>"};
    const QStringList summaryTokens = {"<artist>", "<album>", "<year>", "<genre>", "<durat>", "<size>", "<count>"};
    const auto editor = [&](const QString& caption, const QStringList& tokens) {
        patternLayout->addWidget(new QLabel(caption, pattern));
        auto* e = new QPlainTextEdit(pattern);
        e->setFont(fixed);
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(e, &QPlainTextEdit::customContextMenuRequested, this,
                [this, e, tokens](const QPoint& at) { ShowTokenMenu(e, at, tokens); });
        connect(e, &QPlainTextEdit::textChanged, this, &TReportDialog::EditorsChanged);
        patternLayout->addWidget(e, 1);
        return e;
    };
    mHeader = editor(QStringLiteral("Заголовок"), summaryTokens);
    mBody = editor(QStringLiteral("Треки"), bodyTokens);
    mFooter = editor(QStringLiteral("Окончание"), summaryTokens);

    auto* result = new QGroupBox(QStringLiteral("Результат"), splitter);
    auto* resultLayout = new QVBoxLayout(result);
    auto* segments = new QHBoxLayout();
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    bText = new QToolButton(result);
    bText->setText(QStringLiteral("Текст"));
    bHtml = new QToolButton(result);
    bHtml->setText(QStringLiteral("HTML"));
    for (QToolButton* b : {bText, bHtml}) {
        b->setCheckable(true);
        group->addButton(b);
        segments->addWidget(b);
    }
    bText->setChecked(true);
    segments->addStretch();
    resultLayout->addLayout(segments);
    auto* views = new QStackedWidget(result);
    mResult = new QPlainTextEdit(views);
    mResult->setFont(fixed);
    mResult->setLineWrapMode(QPlainTextEdit::NoWrap);
    wbResult = new QTextBrowser(views);
    wbResult->setOpenLinks(false);
    views->addWidget(mResult);
    views->addWidget(wbResult);
    resultLayout->addWidget(views, 1);
    bSaveToFile = new QPushButton(QStringLiteral("Сохранить в файл"), result);
    bSaveToFile->setEnabled(false);
    resultLayout->addWidget(bSaveToFile, 0, Qt::AlignRight);
    splitter->setSizes({420, 420});
    resize(900, 560);

    connect(cbTemplates, &QComboBox::currentIndexChanged, this, &TReportDialog::LoadSelected);
    connect(tbAdd, &QToolButton::clicked, this, &TReportDialog::AddClick);
    connect(tbDelete, &QToolButton::clicked, this, &TReportDialog::DeleteClick);
    connect(tbSave, &QToolButton::clicked, this, &TReportDialog::SaveClick);
    connect(tbRename, &QToolButton::clicked, this, &TReportDialog::RenameClick);
    connect(tbClear, &QToolButton::clicked, this, &TReportDialog::ClearClick);
    connect(bText, &QToolButton::clicked, this, [this] { ShowHtml(false); });
    connect(bHtml, &QToolButton::clicked, this, [this] { ShowHtml(true); });
    connect(mResult, &QPlainTextEdit::textChanged, this,
            [this] { bSaveToFile->setEnabled(!mResult->toPlainText().trimmed().isEmpty()); });
    connect(bSaveToFile, &QPushButton::clicked, this, &TReportDialog::SaveToFileClick);
    connect(group, &QButtonGroup::buttonClicked, views,
            [this, views] { views->setCurrentIndex(bHtml->isChecked() ? 1 : 0); });
    FillTemplates(QString());
}

QString TReportDialog::TemplateName() const
{
    return cbTemplates->currentIndex() >= 0 ? cbTemplates->currentText() : QString();
}

TReportTemplate TReportDialog::Editors() const
{
    return {mHeader->toPlainText(), mBody->toPlainText(), mFooter->toPlainText(), IsHtmlReportName(TemplateName())};
}

QString TReportDialog::HtmlViewText() const
{
    // Whatever the template's name, tag values shown as HTML are text, never markup.
    if (ResultText() != FBuilt)
        return ResultText();
    TReportTemplate report = Editors();
    report.Html = true;
    return BuildReport(report, SongsGlobal, FRows);
}

void TReportDialog::FillTemplates(const QString& select)
{
    {
        const QSignalBlocker block(cbTemplates);
        cbTemplates->clear();
        cbTemplates->addItems(FTemplates.Names());
        cbTemplates->setCurrentIndex(select.isEmpty() ? -1 : cbTemplates->findText(select));
    }
    LoadSelected();
}

void TReportDialog::SelectTemplate(const QString& name) { cbTemplates->setCurrentIndex(cbTemplates->findText(name)); }

void TReportDialog::LoadSelected()
{
    const QString name = TemplateName();
    const bool has = !name.isEmpty();
    tbDelete->setEnabled(has);
    tbRename->setEnabled(has);
    tbSave->setEnabled(false);
    if (!has)
        return;
    ReportSelect = true;
    const TReportTemplate t = FTemplates.Load(name);
    mHeader->setPlainText(t.Header);
    mBody->setPlainText(t.Body);
    mFooter->setPlainText(t.Footer);
    ReportSelect = false;
    BuildResult();
}

void TReportDialog::EditorsChanged()
{
    if (ReportSelect)
        return;
    BuildResult();
    tbSave->setEnabled(true);
}

void TReportDialog::BuildResult()
{
    FBuilt = BuildReport(Editors(), SongsGlobal, FRows);
    mResult->setPlainText(FBuilt);
    if (bHtml->isChecked())
        wbResult->setHtml(HtmlViewText());
}

QString TReportDialog::ResultText() const { return mResult->toPlainText(); }

void TReportDialog::ShowHtml(bool html)
{
    bHtml->setChecked(html);
    bText->setChecked(!html);
    if (html)
        wbResult->setHtml(HtmlViewText());
    if (auto* views = qobject_cast<QStackedWidget*>(mResult->parentWidget()))
        views->setCurrentIndex(html ? 1 : 0);
}

void TReportDialog::ShowTokenMenu(QPlainTextEdit* editor, const QPoint& at, const QStringList& tokens)
{
    QMenu* menu = editor->createStandardContextMenu();
    menu->addSeparator();
    for (const QString& token : tokens)
        menu->addAction(token, editor, [editor, token] { editor->insertPlainText(token); });
    menu->exec(editor->mapToGlobal(at));
    delete menu;
}

bool TReportDialog::AskNewName(QString& name)
{
    name.clear();
    if (!InputQuery(this, QStringLiteral("Новый шаблон"), QStringLiteral("Имя"), name) || name.trimmed().isEmpty())
        return false;
    QString error;
    if (!FTemplates.Add(name, &error)) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"),
                       error.isEmpty() ? TReportTemplates::ExistsMessage() : error);
        return false;
    }
    ReportTemplatesChanged() = true;
    return true;
}

void TReportDialog::AddClick()
{
    QString name;
    if (AskNewName(name))
        FillTemplates(name);
}

void TReportDialog::DeleteClick()
{
    const QString name = TemplateName();
    if (name.isEmpty() || !AskQuestion(this, QStringLiteral("Подтверждение"),
                                       QStringLiteral("Вы действительно хотите удалить этот шаблон")))
        return;
    QString error;
    if (!FTemplates.Remove(name, &error) && !error.isEmpty())
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), error);
    ReportTemplatesChanged() = true;
    ReportSelect = true;
    for (QPlainTextEdit* e : {mHeader, mBody, mFooter})
        e->clear();
    ReportSelect = false;
    FillTemplates(QString());
    BuildResult();
}

void TReportDialog::SaveClick()
{
    QString name = TemplateName();
    if (name.isEmpty()) {
        const TReportTemplate typed = Editors();
        if (!AskNewName(name))
            return;
        FillTemplates(name);   // loads the new, empty template into the editors: put the typed texts back
        ReportSelect = true;
        mHeader->setPlainText(typed.Header);
        mBody->setPlainText(typed.Body);
        mFooter->setPlainText(typed.Footer);
        ReportSelect = false;
        BuildResult();
    }
    QString error;
    if (!FTemplates.Save(name, Editors(), &error))
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), error);
    else
        tbSave->setEnabled(false);
}

void TReportDialog::RenameClick()
{
    const QString old = TemplateName();
    QString name = old;
    if (old.isEmpty() || !InputQuery(this, QStringLiteral("Переименовать шаблон"), QStringLiteral("Имя"), name))
        return;
    if (name.trimmed().isEmpty() || name == old)
        return;
    QString error;
    if (!FTemplates.Rename(old, name, Editors(), &error)) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), error);
        return;
    }
    ReportTemplatesChanged() = true;
    FillTemplates(name);
}

void TReportDialog::ClearClick()
{
    ReportSelect = true;
    for (QPlainTextEdit* e : {mHeader, mBody, mFooter, mResult})
        e->clear();
    ReportSelect = false;
    FBuilt.clear();
    ShowHtml(false);
    bSaveToFile->setEnabled(false);
    tbSave->setEnabled(!TemplateName().isEmpty());
}

void TReportDialog::SaveToFileClick()
{
    const QString file = ChooseReportFile(this, TemplateName());
    if (!file.isEmpty())
        SaveToFile(file);
}

bool TReportDialog::SaveToFile(const QString& fileName)
{
    // The result as built is built again for the file's folder, so that relative paths start there; a
    // result the user edited by hand is saved as it stands.
    const QString text = ResultText() == FBuilt ? BuildReportForFile(Editors(), SongsGlobal, FRows, fileName)
                                                : ResultText();
    return WriteReport(this, fileName, text);
}

void EditReport(QWidget* parent, TSongListView* list, const TSongs& songs)
{
    TReportDialog designer(songs, ListRows(list), nullptr, parent);
    designer.exec();
}

void FillReportMenu(QMenu* menu, TSongListView* list, const TSongs& songs)
{
    ReportTemplatesChanged() = false;
    menu->clear();
    const QStringList names = TReportTemplates().Names();
    for (const QString& name : names) {
        QString caption = name;
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        menu->addAction(caption, menu,
                        [menu, list, songs, name] { SaveReport(list ? list->window() : nullptr, list, songs, name); });
    }
}

bool SaveReport(QWidget* parent, TSongListView* list, const TSongs& songs, const QString& name)
{
    const QString file = ChooseReportFile(parent, name);
    if (file.isEmpty())
        return false;
    const TReportTemplate report = TReportTemplates().Load(name);
    return WriteReport(parent, file, BuildReportForFile(report, songs, ListRows(list), file));
}
