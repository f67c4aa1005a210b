/*
 * A once_flag keeps repeated or simultaneous calls from registering either collection twice.
 */
#include "sonquillresources.h"

#include <QtCore/qglobal.h>

#include <mutex>

void sonquillInitResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Q_INIT_RESOURCE(res);
        Q_INIT_RESOURCE(profiles);
    });
}
