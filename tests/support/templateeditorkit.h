#ifndef TEMPLATEEDITORKIT_H
#define TEMPLATEEDITORKIT_H

// Finds the option widgets of the profile template editor as a user does: by the caption
// beside them on the editor's tabs. Header only: its users link QtWidgets already.

#include "profiletemplateframe.h"

#include <QFormLayout>
#include <QLabel>
#include <QTabWidget>

namespace testkit {

// The value widget shown beside the caption on one of the current tabs; null when none.
inline QWidget* templateField(ProfileTemplateFrame& frame, const QString& caption)
{
    auto* tabs = frame.findChild<QTabWidget*>("tabs");
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        auto* form = qobject_cast<QFormLayout*>(tabs->widget(i)->layout());
        for (int row = 0; form && row < form->rowCount(); ++row) {
            QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* value = form->itemAt(row, QFormLayout::FieldRole);
            auto* text = label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
            if (text && text->text() == caption && value)
                return value->widget();
        }
    }
    return nullptr;
}

} // namespace testkit

#endif // TEMPLATEEDITORKIT_H
