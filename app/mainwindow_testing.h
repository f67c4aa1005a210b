#ifndef MAINWINDOW_TESTING_H
#define MAINWINDOW_TESTING_H

// For tests only, and included by nothing of the program but mainwindow.cpp.
namespace mainwindow {

// The next visible MainWindow::show() counts as the first of the run again: it sweeps what
// killed runs left and starts the automatic update check.
void resetFirstShow();

} // namespace mainwindow

#endif // MAINWINDOW_TESTING_H
