/*
 * Supplies progress items' defaults: visible, with a fresh RunnableWathcer for each show call.
 */
#include "progressitem.h"

#include "runnablewathcer.h"

ProgressItem::~ProgressItem() = default;

bool ProgressItem::isVisible() const
{
    return true;
}

RunnableWathcer* ProgressItem::show(const QString& strText)
{
    Q_UNUSED(strText);
    return new RunnableWathcer(this, true, nullptr);
}
