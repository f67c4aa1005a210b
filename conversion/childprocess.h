#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

class QProcess;
class QString;

// Makes the process, once started, die with this program, however this program ends (a kill
// included): a converter left running would write on for nobody.
void dieWithProgram(QProcess& process);
// The same, and the descriptor (one opened close-on-exec, see openForChild()) stays open in
// the program started, under its own number. A negative descriptor is none.
void dieWithProgram(QProcess& process, int nKeepOpen);

// Opens a regular file for reading, close-on-exec, as a descriptor numbered 10 or above (so no
// standard channel the process is given can take its number); -1 when the path is no regular
// file or cannot be opened. The caller closes it.
int openForChild(const QString& path);

#endif // CHILDPROCESS_H
