#ifndef STATUSMODEL_TESTING_H
#define STATUSMODEL_TESTING_H

class QString;

// For tests only, and included by nothing of the program but the file that calls these hooks
// (rowfiles.cpp): the queue's file work stopped or slowed where a folder does not answer or
// another program is at work. A hook runs on the thread of that
// work as it begins; null, the default, runs none.

namespace rowstart {
// Called with the row's output folder and its source as a row's start begins.
void setStartWorkSeam(void (*pSeam)(const QString& strFolder, const QString& strSource));
} // namespace rowstart

namespace rowcompletion {
// Called with the file the converter wrote as a finished row's file work begins.
void setFileWorkSeam(void (*pSeam)(const QString& strWritten));
} // namespace rowcompletion

#endif // STATUSMODEL_TESTING_H
