#ifndef PROGRESSITEM_H
#define PROGRESSITEM_H

#include <QString>

class RunnableWathcer;

// Something that makes progress between a minimum and a maximum and can be cancelled;
// the conversion queue is one, and the main window's progress bar reads it.
class ProgressItem
{
public:
    virtual ~ProgressItem();

    virtual int progressMin() const = 0;
    virtual int progressMax() const = 0;
    virtual int progress() const = 0;
    virtual void cancel() = 0;
    virtual bool isFinished() const = 0;
    virtual bool isVisible() const;
    virtual QString statusText() const = 0;
    // A watcher that reports this item once it has finished and then deletes itself.
    // The text is not used.
    virtual RunnableWathcer* show(const QString& strText);
};

#endif // PROGRESSITEM_H
