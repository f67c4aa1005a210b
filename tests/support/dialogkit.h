#ifndef DIALOGKIT_H
#define DIALOGKIT_H

// Answers file dialogs in widget tests: the dialog opens modally (inside a nested event
// loop, or shown without one) and a timer finds it as the active modal widget.
// Header only: tests that use it link QtWidgets already.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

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

// Answers the next file dialog that becomes the active modal widget within timeoutMs:
// picks strFolder (which must exist) or, for a null text, cancels. *seen, when given,
// must outlive the answer.
inline void answerFolderDialog(const QString& strFolder, SeenDialog* seen = nullptr,
                               int timeoutMs = 10000)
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
        if (strFolder.isNull()) {
            dialog->reject();
        } else {
            dialog->setDirectory(strFolder);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    timer->start();
}

} // namespace testkit

#endif // DIALOGKIT_H
