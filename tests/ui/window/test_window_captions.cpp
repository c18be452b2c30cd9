// Every caption of the main pages is whole: at the window's default size and as large as 1366×768 and 1920×1080
// screens allow, no label, button, check box, column title or tag field's token is cut or elided. CTest runs it
// once more at 150% scaling (QT_SCALE_FACTOR=1.5).
#include "platform/IniDocument.h"
#include "shell/Settings.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/Editor.h"
#include "ui/window/MainWindow.h"
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace ui_test;

namespace {

QString Plain(QString text)
{
    text.remove(QLatin1Char('&'));
    return text;
}

// Where a widget is, for the failure message: its class and the captions above it.
QString Where(const QWidget* w)
{
    QStringList path;
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (!p->objectName().isEmpty())
            path.prepend(p->objectName());
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + path.join(QLatin1Char('/'));
}

// The captions of the visible widgets below Root that get less room than their text needs: "text (needs N,
// has M) at ...".
QStringList CutCaptions(QWidget* root)
{
    QStringList cut;
    const auto check = [&](const QWidget* w, const QString& text, int need, int have) {
        if (need > have)
            cut << QStringLiteral("«%1» (needs %2, has %3) at %4").arg(text).arg(need).arg(have).arg(Where(w));
    };
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->visibleRegion().isEmpty())
            continue;
        // What is left of the widget once its parents clip it.
        const int have = w->visibleRegion().boundingRect().width();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->text().isEmpty() && !label->wordWrap() && label->pixmap().isNull())
                check(w, Plain(label->text()), label->sizeHint().width(), have);
        } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
            if (!tool->text().isEmpty() && tool->toolButtonStyle() != Qt::ToolButtonIconOnly)
                check(w, Plain(tool->text()), tool->sizeHint().width(), have);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!button->text().isEmpty())
                check(w, Plain(button->text()), button->sizeHint().width(), have);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (!group->title().isEmpty())
                check(w, Plain(group->title()), group->fontMetrics().horizontalAdvance(Plain(group->title())) + 16,
                      have);
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            if (header->orientation() != Qt::Horizontal || !header->model())
                continue;
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int section = 0; section < header->count(); ++section) {
                if (header->isSectionHidden(section))
                    continue;
                const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
                int need = header->fontMetrics().horizontalAdvance(title) + 2 * margin;
                if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
                    need += header->height() / 2 + 2 * margin;
                // The last section of a stretched header may end beyond the view; what shows is what counts.
                const int left = header->sectionViewportPosition(section);
                const int shown = std::min(header->sectionSize(section), header->viewport()->width() - left);
                if (left < header->viewport()->width())
                    check(w, title, need, shown);
            }
        } else if (auto* items = qobject_cast<QListView*>(w); items && items->model()) {
            // Lists of names (the rule sets): each one whole beside its check box.
            const int indicator = items->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, items) + 8;
            for (int row = 0; row < items->model()->rowCount(); ++row) {
                const QModelIndex index = items->model()->index(row, 0);
                const QString text = index.data().toString();
                const bool checkable = index.data(Qt::CheckStateRole).isValid();
                check(w, text, items->fontMetrics().horizontalAdvance(text) + (checkable ? indicator : 0) + 6,
                      items->viewport()->width());
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const QRect field =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            const int iconRoom = combo->itemIcon(combo->currentIndex()).isNull() ? 0 : combo->iconSize().width() + 4;
            const QString text = combo->currentText();
            if (!text.isEmpty())
                check(w, text, combo->fontMetrics().horizontalAdvance(text) + iconRoom + (combo->isEditable() ? 4 : 0),
                      std::min(field.width(), have));
        }
    }
    // The tag fields' tokens ("<track>", "<title>") are the captions of fields whose values differ.
    for (TCheckEdit* field : root->findChildren<TCheckEdit*>()) {
        QLineEdit* edit = field->ManyValues() ? field->ComboBox()->lineEdit() : field->Edit();
        if (!edit->isVisible() || !edit->text().startsWith(QLatin1Char('<')))
            continue;
        const QMargins margins = edit->textMargins();
        const int room = edit->contentsRect().width() - margins.left() - margins.right() - 4;
        check(edit, edit->text(), edit->fontMetrics().horizontalAdvance(edit->text()), room);
    }
    return cut;
}

}   // namespace

class TestWindowCaptions : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
        // The shipped settings: the rule sets and masks are captions too.
        InitConfiguration({FHome.path(), QStringLiteral(LYREVANE_SOURCE_DIR), QStringLiteral("lyrevane-tagger")});
    }

    void captionsAreWholeOnEveryPage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default 982x662") << QSize(TMainWindow::kDesignWidth, TMainWindow::kDesignHeight);
        // The screens' sizes less a task bar; 1280x720 is a 1920x1080 screen at 150%.
        QTest::newRow("1280x720 screen") << QSize(1280, 690);
        QTest::newRow("1366x768 screen") << QSize(1366, 738);
        QTest::newRow("1920x1080 screen") << QSize(1920, 1050);
    }

    void captionsAreWholeOnEveryPage()
    {
        QFETCH(QSize, size);
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), FHome.path());
        TMainWindow w(ini);
        w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TSongListView* list = w.LocalFilesPage->lvSongs;
        TSong first = MemorySong(QStringLiteral("01 One.mp3"), 200, QStringLiteral("320"));
        first.Track = QStringLiteral("1/12");
        first.Year = QStringLiteral("1999");
        TSong second = MemorySong(QStringLiteral("02 Two.mp3"), 180, QStringLiteral("256"));
        second.Track = QStringLiteral("12/12");
        second.Year = QStringLiteral("2001");
        second.Artist = QStringLiteral("Someone");
        FillView(*list, w.LocalFilesPage->SongsFromDir, {first, second});
        // Sorted by number, so that its title shares the room with the arrow.
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                          QPoint(list->header()->sectionViewportPosition(1) + 5, list->header()->height() / 2));
        list->SelectRows({0, 1});
        QVERIFY(w.Editor->ContentVisible());
        // The longest text the numbering dialog gives the Number field.
        w.Editor->Number->CheckBox()->setChecked(true);
        w.Editor->Number->SetText(QStringLiteral("<track |1 00x>/12"));

        QStringList cut;
        for (int source = 0; source < w.SourcePages->count(); ++source) {
            w.SourcePages->setCurrentIndex(source);
            for (int operation = 0; operation < w.OperationPages->count(); ++operation) {
                w.OperationPages->setCurrentIndex(operation);
                const int editorPages = w.OperationPages->currentWidget() == w.Editor && source == 0 ? 4 : 1;
                for (int page = 0; page < editorPages; ++page) {
                    if (editorPages > 1)
                        w.Editor->SetCurrentPage(page);
                    QTest::qWait(10);
                    const QString at = QStringLiteral("%1 / %2 %3: ")
                                           .arg(w.SourcePages->tabText(source), w.OperationPages->tabText(operation))
                                           .arg(editorPages > 1 ? w.Editor->SegmentCaption(page) : QString());
                    for (const QString& line : CutCaptions(&w))
                        if (!cut.contains(at + line))
                            cut << at + line;
                }
            }
        }
        w.Editor->SetCurrentPage(0);
        QVERIFY2(cut.isEmpty(), qPrintable(QLatin1Char('\n') + cut.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestWindowCaptions)
#include "test_window_captions.moc"
