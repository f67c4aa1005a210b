#ifndef DIALOGKIT_H
#define DIALOGKIT_H

// Answers file dialogs and message boxes in widget tests: the dialog opens modally (inside
// a nested event loop, or shown without one) and a timer finds it as the active modal
// widget.
// Header only: tests that use it link QtWidgets already.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

namespace testkit {

// What the answered dialog looked like.
struct SeenDialog
{
    bool answered = false;
    QString caption;
    QString directory;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    bool showDirsOnly = false;
};

// Hands the next file dialog that becomes the active modal widget within timeoutMs to the
// answer, after noting in *seen (when given, it must outlive the answer) how it looked.
inline void answerFileDialog(std::function<void(QFileDialog*)> answer, SeenDialog* seen,
                             int timeoutMs)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, timer, [=]() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (clock.elapsed() > timeoutMs)
                timer->deleteLater();
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (seen) {
            seen->answered = true;
            seen->caption = dialog->windowTitle();
            seen->directory = dialog->directory().absolutePath();
            seen->fileMode = dialog->fileMode();
            seen->showDirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        }
        answer(dialog);
    });
    timer->start();
}

// Answers the next file dialog: picks strFolder (which must exist) or, for a null text,
// cancels.
inline void answerFolderDialog(const QString& strFolder, SeenDialog* seen = nullptr,
                               int timeoutMs = 10000)
{
    answerFileDialog(
        [strFolder](QFileDialog* dialog) {
            if (strFolder.isNull()) {
                dialog->reject();
            } else {
                dialog->setDirectory(strFolder);
                static_cast<QDialog*>(dialog)->accept();
            }
        },
        seen, timeoutMs);
}

// Answers the next file dialog as a user who types strTyped into its name field, key by key
// (the dialog selects what each prefix names), and presses Return.
inline void typeIntoFileDialog(const QString& strTyped, SeenDialog* seen = nullptr,
                               int timeoutMs = 10000)
{
    answerFileDialog(
        [strTyped](QFileDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!edit) {
                dialog->reject();
                return;
            }
            // A user types into a field that has the focus: without it the dialog writes the
            // names it selects as it loads into the field.
            dialog->activateWindow();
            edit->setFocus();
            if (!QTest::qWaitFor([edit] { return edit->hasFocus(); })) {
                dialog->reject();
                return;
            }
            QTest::keyClicks(edit, strTyped);
            QTest::keyClick(edit, Qt::Key_Return);
        },
        seen, timeoutMs);
}

// What a message box showed.
struct SeenMessageBox
{
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// While it lives, answers every message box that becomes the active modal widget by
// pressing the answer button (Escape when the box has none) and records what it showed.
class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : answer(answer)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->property("testkitAnswered").toBool())
                return;
            box->setProperty("testkitAnswered", true);
            seen << SeenMessageBox{box->windowTitle(), box->text(), box->standardButtons()};
            if (QAbstractButton* button = box->button(this->answer))
                button->click();
            else
                box->reject();
        });
        timer.start();
    }
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    void setAnswer(QMessageBox::StandardButton button) { answer = button; }
    QStringList texts() const
    {
        QStringList lst;
        for (const SeenMessageBox& box : seen)
            lst << box.text;
        return lst;
    }

    QList<SeenMessageBox> seen;

private:
    QMessageBox::StandardButton answer;
    QTimer timer;
};

// While it lives, hands each widget with the given object name that becomes the active
// modal widget to the handler, once: dialogs run by exec() inside a slot, such as a close
// handler, whose loop the test body cannot reach until they end.
class ModalWatcher
{
public:
    ModalWatcher(const QString& strObjectName, std::function<void(QWidget*)> handler)
        : strName(strObjectName)
        , handler(std::move(handler))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            QWidget* widget = QApplication::activeModalWidget();
            if (!widget || widget->objectName() != strName || seen.contains(widget))
                return;
            seen << widget;
            ++count;
            this->handler(widget);
        });
        timer.start();
    }
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    int count = 0; // the widgets handed over so far

private:
    QString strName;
    std::function<void(QWidget*)> handler;
    QList<QPointer<QWidget>> seen;
    QTimer timer;
};

} // namespace testkit

#endif // DIALOGKIT_H
