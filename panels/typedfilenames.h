#ifndef TYPEDFILENAMES_H
#define TYPEDFILENAMES_H

#include <QStringList>

class QFileDialog;

// The files named in a file dialog's name field, as absolute paths, each once: with a file
// of its list selected, the dialog hands back that selection alone.
QStringList typedFileNames(const QFileDialog& dialog);

#endif // TYPEDFILENAMES_H
