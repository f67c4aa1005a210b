#ifndef PROFILETEMPLATEFRAME_H
#define PROFILETEMPLATEFRAME_H

#include "convertertemplate.h"
#include "nodeitem.h"
#include "profilesmodel.h"

#include <QFrame>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QCloseEvent;
class ProfileTemplateModel;

namespace Ui {
class ProfileTemplateFrame;
}

// Builds custom profiles from conversion templates. The user picks a device and one of
// its templates, sees its options as tabs of widgets, edits them and a name, and saves:
// the result becomes a custom template here and a custom profile in the profile model.
// Custom templates are rebuilt from the model's custom profiles, and can be deleted with
// their profiles.
//
// Opened as a window-modal window: create it, connect saved(), hand it the profile model
// with setProfilesModel() and show it (with Qt::WA_DeleteOnClose to have it deleted when
// closed).
class ProfileTemplateFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ProfileTemplateFrame(QWidget* parent = nullptr);
    ~ProfileTemplateFrame() override;

    // Keeps a weak reference to the model, rebuilds its custom profiles as templates and
    // selects the template that was current when the editor last closed.
    void setProfilesModel(ProfilesModel* model);

    // The options that the widgets of the shown template set, in the order of the tree:
    // a template without attributes.
    ConverterTemplate saveToTemplate();

Q_SIGNALS:
    // A profile was saved; its id (also its template's id).
    void saved(QString strProfileId);

protected:
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void valueChanged();
    void deviceChanged();
    void templateChanged();
    void startEdit();
    void btnsClicked(QAbstractButton* button);
    void saveTemplate();
    void removeTemplate();

private:
    // Option widgets of the shown template.
    void addNode(ConverterTemplateNode node, NodeItem* parent, QWidget* parentWidget);
    void activateNode(NodeItem* item, bool active, bool deep);
    void activateSubNodeByName(NodeItem* item, const QString& name, bool active, bool deep);
    void updateValueAndActivate(QWidget* widget, bool init);
    void deleteNode(NodeItem* item);
    void clear();
    void enableTabs(bool enable);
    void showBaseTemplate(const ConverterTemplate& tmpl);
    void showTemplate(const ConverterTemplate& tmpl);
    void fillValues(NodeItem* item, const ConverterTemplate& tmpl);
    void fillValues(const ConverterTemplate& tmpl);
    void addToTemplate(NodeItem* item, ConverterTemplate& tmpl);

    // Templates and saving.
    void selectTemplateById(QString id);
    void selectTemplateLast();
    ConverterTemplate findBaseTemplate(QString id) const;
    QString suggestName(QString name) const;
    void setEditMode(bool edit);
    bool addToProfilesModel(const ConverterTemplate& tmpl);

    // The template row at cbTemplate's current entry; invalid when there is none.
    QModelIndex currentTemplateIndex() const;
    // Lists the device's templates in cbTemplate with the given row current, and shows it.
    void setTemplateRoot(const QModelIndex& device, int row);
    bool isEditMode() const;
    // Asks whether to close while editing; true for Yes.
    bool confirmClose();
    // A custom id that neither a template nor a profile bears yet.
    QString newCustomId(const QString& device) const;

    Ui::ProfileTemplateFrame* ui;
    ProfileTemplateModel* templates;
    NodeItem root;
    QMap<QWidget*, NodeItem*> widgetItems;
    QPersistentModelIndex editedIndex;
    QPointer<ProfilesModel> profiles;
    // The Close button has asked already: the close event does not ask again.
    bool closeConfirmed = false;
};

#endif // PROFILETEMPLATEFRAME_H
