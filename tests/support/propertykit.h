#ifndef PROPERTYKIT_H
#define PROPERTYKIT_H

// The application properties as the main window holds them: loaded from the preferences
// (so as text), and a watch on every write that reaches the application's event filters.
// Header only.

#include "testkit.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace testkit {

// Sets each property to its value as the preferences hand it back: bools and ints as text,
// a one-entry list as a plain text, an empty list as no value (which removes the property).
inline void loadProperties(const QVariantMap& values)
{
    const QVariantMap text = settingsAsText(values);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        qApp->setProperty(it.key().toUtf8().constData(), text.value(it.key()));
}

// Every change of an application property, in order, with the value it was set to.
// Filters run newest first: made after the editors, it sees each write before they do.
class PropertyWatch : public QObject
{
public:
    PropertyWatch() { qApp->installEventFilter(this); }

    QList<QByteArray> names;
    QList<QVariant> values;

    void clear()
    {
        names.clear();
        values.clear();
    }
    int count(const QByteArray& name) const { return int(names.count(name)); }
    // The values written to one property, in order, as text.
    QStringList texts(const QByteArray& name) const
    {
        QStringList lst;
        for (int i = 0; i < names.size(); ++i)
            if (names.at(i) == name)
                lst << values.at(i).toString();
        return lst;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange && watched == qApp) {
            const QByteArray name =
                static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
            names << name;
            values << qApp->property(name.constData());
        }
        return false;
    }
};

} // namespace testkit

#endif // PROPERTYKIT_H
