#ifndef TEMPLATEFIXTURES_H
#define TEMPLATEFIXTURES_H

// The template editor's fixtures: binary resources registered under ":/profiles" while a
// case needs them. "templates" holds the MP3 templates and one with every kind of node,
// "templateargs" the option descriptions ("args.xml"), "brokentemplates" malformed files.

#include "testkit.h"

#include <QStringList>

namespace testkit {

inline QStringList templateResources(const QStringList& lstNames)
{
    QStringList lstFiles;
    for (const QString& name : lstNames)
        lstFiles << QStringLiteral(SONQUILL_TEMPLATE_RCC "/") + name + QStringLiteral(".rcc");
    return lstFiles;
}

// The templates, with or without the option descriptions.
inline QStringList fixtureTemplates(bool bArgs)
{
    return templateResources(bArgs ? QStringList{"templates", "templateargs"}
                                   : QStringList{"templates"});
}

} // namespace testkit

#endif // TEMPLATEFIXTURES_H
