// Message boxes of the window, through one function so that tests can see them instead of a modal box.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text);
// While set, boxes go to Hook instead of the screen.
using TMessageBoxHook = std::function<void(QMessageBox::Icon icon, const QString& caption, const QString& text)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// A yes/no question; true for yes. While a question hook is set, it answers instead of the user.
bool AskQuestion(QWidget* parent, const QString& caption, const QString& text);
using TQuestionHook = std::function<bool(const QString& caption, const QString& text)>;
void SetQuestionHook(TQuestionHook hook);

// "Сохранить изменения?" with Да / Нет / Отмена: QMessageBox::Yes, No or Cancel. While an answer hook is set, it
// answers instead of the user.
QMessageBox::StandardButton AskSaveChanges(QWidget* parent);
using TSaveChangesHook = std::function<QMessageBox::StandardButton()>;
void SetSaveChangesHook(TSaveChangesHook hook);
