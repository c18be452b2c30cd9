#include "ui/window/Messages.h"

namespace {
TMessageBoxHook gHook;
TQuestionHook gQuestionHook;
TSaveChangesHook gSaveChangesHook;
}   // namespace

void SetMessageBoxHook(TMessageBoxHook hook) { gHook = std::move(hook); }

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    if (gHook) {
        gHook(icon, caption, text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    // An error or an address in the text can be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void SetQuestionHook(TQuestionHook hook) { gQuestionHook = std::move(hook); }

bool AskQuestion(QWidget* parent, const QString& caption, const QString& text)
{
    if (gQuestionHook)
        return gQuestionHook(caption, text);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void SetSaveChangesHook(TSaveChangesHook hook) { gSaveChangesHook = std::move(hook); }

QMessageBox::StandardButton AskSaveChanges(QWidget* parent)
{
    if (gSaveChangesHook)
        return gSaveChangesHook();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Lyrevane Tagger"), QStringLiteral("Сохранить изменения?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Yes);
    return QMessageBox::StandardButton(box.exec());
}
