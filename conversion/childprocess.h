#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

class QProcess;

// Makes the process, once started, die with this program, however this program ends (a kill
// included): a converter left running would write on for nobody.
void dieWithProgram(QProcess& process);

#endif // CHILDPROCESS_H
