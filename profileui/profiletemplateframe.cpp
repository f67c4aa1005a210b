/*
 * Builds an editing form from a template and reads it back as a profile. Two combo boxes pick a
 * device and one of its templates; templateChanged shows it. addNode grows a tree of NodeItem
 * under root next to the widgets, updateValueAndActivate shows the branch that an option's value
 * selects, fillValues puts stored values on the form and addToTemplate collects them again. The
 * form is editable while editedIndex is valid; saveTemplate writes to the profile model first,
 * then to the templates. widgetItems points from a widget into the tree, so both are taken down
 * together in deleteNode.
 */
#include "profiletemplateframe.h"
#include "settingskeys.h"
#include "ui_ProfileTemplateFrame.h"

#include "modalwindow.h"
#include "profiletemplatemodel.h"
#include "templatedocument.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>

#include <climits>

using namespace templatedocument;

namespace {

const QString templateFolder = QStringLiteral(":/profiles");

} // namespace

ProfileTemplateFrame::ProfileTemplateFrame(QWidget* parent)
    : QFrame(parent)
    , ui(new Ui::ProfileTemplateFrame)
{
    // A sheet exists on macOS only; elsewhere the editor is a window modal to its parent's.
    setWindowFlags(modalwindow::flags(Qt::Window));
    setWindowModality(Qt::WindowModal);

    ui->setupUi(this);
    while (ui->tabs->count() > 0) {
        QWidget* page = ui->tabs->widget(0);
        ui->tabs->removeTab(0);
        delete page;
    }

    templates = new ProfileTemplateModel(this);
    // A resource folder has no order of its own.
    const QStringList lstFiles =
        QDir(templateFolder).entryList({QStringLiteral("*.ct")}, QDir::Files, QDir::Name);
    for (const QString& fileName : lstFiles)
        templates->parseTemplates(templateFolder + QLatin1Char('/') + fileName);

    setEditMode(false);

    connect(ui->cbDevice, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ProfileTemplateFrame::deviceChanged);
    connect(ui->cbTemplate, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ProfileTemplateFrame::templateChanged);
    connect(ui->btns, &QDialogButtonBox::clicked, this, &ProfileTemplateFrame::btnsClicked);
    connect(ui->btnEdit, &QPushButton::clicked, this, &ProfileTemplateFrame::startEdit);
    connect(ui->btnDelete, &QPushButton::clicked, this, &ProfileTemplateFrame::removeTemplate);

    // Re-rooting a combo box emits nothing and keeps its row: the first device's first
    // template is made current and shown explicitly.
    {
        const QSignalBlocker blockTemplate(ui->cbTemplate);
        const QSignalBlocker blockDevice(ui->cbDevice);
        ui->cbTemplate->setModel(templates);
        ui->cbTemplate->setRootModelIndex(templates->index(0, 0));
        ui->cbDevice->setModel(templates);
        ui->cbDevice->setRootModelIndex(QModelIndex());
        ui->cbDevice->setCurrentIndex(templates->rowCount() > 0 ? 0 : -1);
    }
    deviceChanged();

    restoreGeometry(QSettings().value(settingkeys::templateEditorGeometry).toByteArray());
}

ProfileTemplateFrame::~ProfileTemplateFrame()
{
    // The combo boxes go after this part of the frame: they must not call back into it.
    disconnect(ui->cbDevice, nullptr, this, nullptr);
    disconnect(ui->cbTemplate, nullptr, this, nullptr);
    QSettings settings;
    // The current template is read through cbTemplate, so this has to happen before the form goes.
    // selectTemplateLast looks the id up again when the editor is next given its profiles.
    settings.setValue(settingkeys::templateEditorLastTemplate,
                      currentTemplateIndex().data(ProfileTemplateModel::TemplateIdRole).toString());
    settings.setValue(settingkeys::templateEditorGeometry, saveGeometry());
    clear();
    delete ui;
}

// ---------------------------------------------------------------------------------------
// Option widgets

void ProfileTemplateFrame::addNode(ConverterTemplateNode node, NodeItem* parent,
                                   QWidget* parentWidget)
{
    // Adds the node and what lies below it to the tree under parent, creating widgets in
    // parentWidget. A tab becomes a page with its own form layout; another group gets no widget
    // and passes parentWidget on, so its options land in the surrounding form; an option becomes a
    // label and an input in one row. The items belong to the tree and are freed by deleteNode.
    if (!parentWidget || !parent || node.isEmptyGroup())
        return;

    if (!node.isArg()) {
        if (node.type() == typeTab) {
            auto* tabWidget = qobject_cast<QTabWidget*>(parentWidget);
            // A tab fits only straight into a tab widget: one inside another tab's page is dropped
            // together with its children.
            if (!tabWidget)
                return;
            auto* page = new QWidget(parentWidget);
            auto* layout = new QFormLayout;
            page->setLayout(layout);
            layout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
            QString title = node.attributes.value(attrDisplay);
            if (title.isEmpty())
                title = node.name;

            auto* item = new NodeItem;
            item->widget = page;
            item->node = node;
            for (const ConverterTemplateNode& child : std::as_const(node.children))
                addNode(child, item, page);
            parent->children << item;
            // The rows were created hidden; this shows the tab's options and, below them, the
            // branches their values select.
            activateNode(item, true, true);
            tabWidget->addTab(page, title);
            return;
        }
        auto* item = new NodeItem;
        item->node = node;
        for (const ConverterTemplateNode& child : std::as_const(node.children))
            addNode(child, item, parentWidget);
        parent->children << item;
        return;
    }

    const ConverterArg& arg = node.option;
    const QString type = arg.type();
    auto* form = qobject_cast<QFormLayout*>(parentWidget->layout());
    // An option of another type, or one with no form around it, gets an item without a widget. It
    // stays in the tree because addToTemplate can still write a value that the template itself
    // gives.
    if (!form || (type != typeBool && type != typeList && type != typeInt)) {
        auto* item = new NodeItem;
        item->node = node;
        for (const ConverterTemplateNode& child : arg.nodes)
            addNode(child, item, parentWidget);
        parent->children << item;
        return;
    }

    QWidget* widget;
    if (type == typeBool)
        widget = new QCheckBox(parentWidget);
    else if (type == typeList)
        widget = new QComboBox(parentWidget);
    else
        widget = new QSpinBox(parentWidget);
    QString caption = arg.attributes.value(attrDisplay);
    if (caption.isEmpty())
        caption = arg.name;
    auto* label = new QLabel(caption, parentWidget);
    // The row goes in before the children are built, so sub-options stand below their option in
    // the same form.
    form->addRow(label, widget);
    label->hide();
    label->setEnabled(false);
    widget->hide();
    widget->setEnabled(false);

    auto* item = new NodeItem;
    item->widget = widget;
    item->label = label;
    item->node = node;
    // Nested options set up their own branches first. For a box or a list, updateValueAndActivate
    // runs on this option afterwards and so has the last word on whether they show.
    for (const ConverterTemplateNode& child : arg.nodes)
        addNode(child, item, parentWidget);
    parent->children << item;
    // Registered before a value is set, since valueChanged and updateValueAndActivate find the
    // item through this map and do nothing without it.
    widgetItems.insert(widget, item);

    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        connect(box, &QCheckBox::stateChanged, this, &ProfileTemplateFrame::valueChanged);
        if (arg.attributes.contains(attrDefault))
            box->setCheckState(arg.attributes.value(attrDefault) == yes ? Qt::Checked
                                                                        : Qt::Unchecked);
        updateValueAndActivate(box, true);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        for (const QMap<QString, QString>& entry : arg.valueList) {
            QString text = entry.value(attrDisplay);
            if (text.isEmpty())
                text = entry.value(attrValue);
            combo->addItem(text, entry.value(attrValue));
        }
        if (arg.attributes.contains(attrDefault)) {
            const int indx = combo->findData(arg.attributes.value(attrDefault), Qt::UserRole,
                                             Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (indx >= 0)
                combo->setCurrentIndex(indx);
        }
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &ProfileTemplateFrame::valueChanged);
        updateValueAndActivate(combo, true);
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
        // A bound the template leaves open is the int range: the spin box's own 0 to 99
        // would silently cut a default such as 44100 to 99.
        const int nMin =
            arg.attributes.contains(attrMin) ? arg.attributes.value(attrMin).toInt() : INT_MIN;
        const int nMax =
            arg.attributes.contains(attrMax) ? arg.attributes.value(attrMax).toInt() : INT_MAX;
        // The range has to precede the value, which is clamped to it: with 8 to 320, a default of
        // 500 would become 320.
        spin->setRange(nMin, nMax);
        if (arg.attributes.contains(attrDefault))
            spin->setValue(arg.attributes.value(attrDefault).toInt());
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this,
                &ProfileTemplateFrame::valueChanged);
    }
}

// Shows or hides an item and what belongs to it. A group hands the call to all its children; an
// option hands it to the child named by activeSubNode, so showing an option again brings back the
// branch it had. With deep set, the option's other children are hidden too, which is needed while
// their state is not yet settled; below an option deep is off, because nested options have settled
// theirs.
void ProfileTemplateFrame::activateNode(NodeItem* item, bool active, bool deep)
{
    if (!item)
        return;
    for (QWidget* widget : {item->widget, static_cast<QWidget*>(item->label)}) {
        if (!widget)
            continue;
        widget->setVisible(active);
        widget->setEnabled(active);
    }
    if (!item->node.isArg()) {
        for (NodeItem* child : std::as_const(item->children))
            activateNode(child, active, deep);
        return;
    }
    if (item->activeSubNode.isEmpty() && !deep)
        return;
    for (NodeItem* child : std::as_const(item->children)) {
        if (child->node.name == item->activeSubNode)
            activateNode(child, active, false);
        else if (deep)
            activateNode(child, false, false);
    }
}

void ProfileTemplateFrame::activateSubNodeByName(NodeItem* item, const QString& name, bool active,
                                                 bool deep)
{
    if (!item || !item->node.isArg() || name.isEmpty())
        return;
    for (NodeItem* child : std::as_const(item->children))
        if (child->node.name == name)
            activateNode(child, active, deep);
}

// Works out which child the widget's value selects and switches to it. A check box selects yes or
// no, a list the node id of its current entry; a number, or an entry without a node id, leaves the
// key empty. With init set, all children are put in their state; later only the old and the new
// branch are touched. If a list moves from an entry with node id a to one with b, the children
// named a are hidden and those named b are shown.
void ProfileTemplateFrame::updateValueAndActivate(QWidget* widget, bool init)
{
    NodeItem* item = widgetItems.value(widget);
    if (!item || !item->node.isArg())
        return;

    const ConverterArg& arg = item->node.option;
    const QString type = arg.type();
    QString key;
    if (type == typeBool) {
        auto* box = qobject_cast<QCheckBox*>(widget);
        if (!box)
            return;
        key = box->checkState() == Qt::Checked ? yes : no;
    } else if (type == typeList) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo)
            return;
        const QString value = combo->currentData(Qt::UserRole).toString();
        for (const QMap<QString, QString>& entry : arg.valueList) {
            if (entry.value(attrValue) == value) {
                key = entry.value(attrNodeId);
                break;
            }
        }
    }

    if (init) {
        for (NodeItem* child : std::as_const(item->children))
            activateNode(child, child->node.name == key, true);
        item->activeSubNode = key;
        return;
    }
    if (key == item->activeSubNode)
        return;
    const QString oldKey = item->activeSubNode;
    if (!oldKey.isEmpty())
        activateSubNodeByName(item, oldKey, false, false);
    // Shown deep, so an option inside the new branch shows its own selected child and hides the
    // others.
    activateSubNodeByName(item, key, true, true);
    item->activeSubNode = key;
}

void ProfileTemplateFrame::valueChanged()
{
    auto* widget = qobject_cast<QWidget*>(sender());
    // A widget of a deleted item may still signal before it goes.
    if (widget && widgetItems.contains(widget))
        updateValueAndActivate(widget, false);
}

// Empties the item and frees everything below it, but not the item itself: root is a member, and a
// child is deleted by the loop that recursed into it. Widgets go with deleteLater and may live
// until control returns to the event loop; taking them out of widgetItems and disconnecting them
// first keeps a late signal from reaching a freed item.
void ProfileTemplateFrame::deleteNode(NodeItem* item)
{
    if (!item)
        return;
    for (NodeItem* child : std::as_const(item->children)) {
        deleteNode(child);
        delete child;
    }
    item->children.clear();
    for (QWidget* widget : {item->widget, static_cast<QWidget*>(item->label)}) {
        if (!widget)
            continue;
        widgetItems.remove(widget);
        disconnect(widget, nullptr, this, nullptr);
        widget->deleteLater();
    }
    item->widget = nullptr;
    item->label = nullptr;
    item->node = ConverterTemplateNode();
    item->activeSubNode.clear();
}

void ProfileTemplateFrame::clear()
{
    // The pages leave the tab widget at once, although deleteNode disposes of them later;
    // otherwise the next template's pages would join them for a moment.
    while (ui->tabs->count() > 0)
        ui->tabs->removeTab(0);
    deleteNode(&root);
}

void ProfileTemplateFrame::enableTabs(bool enable)
{
    // Only the pages are switched. Their widgets follow, while rows that activateNode disabled
    // stay disabled when the page is enabled again.
    for (int i = 0; i < ui->tabs->count(); ++i)
        ui->tabs->widget(i)->setEnabled(enable);
}

void ProfileTemplateFrame::showBaseTemplate(const ConverterTemplate& tmpl)
{
    clear();
    if (tmpl.attributes.value(attrName).isEmpty()
        || !tmpl.attributes.value(attrBaseTemplate).isEmpty())
        return;
    root.node.attributes = {{QStringLiteral("node"), QString()}};
    for (const ConverterTemplateNode& node : tmpl.nodes)
        addNode(node, &root, ui->tabs);
    ui->tabs->setCurrentIndex(0);
    ui->tabs->update();
}

// A template with a base takes its form from that base, so the base's form is built first, with
// its defaults, and the stored values are laid over it. When the base id is unknown the form stays
// empty.
void ProfileTemplateFrame::showTemplate(const ConverterTemplate& tmpl)
{
    clear();
    if (tmpl.attributes.value(attrName).isEmpty())
        return;
    const QString baseId = tmpl.attributes.value(attrBaseTemplate);
    if (baseId.isEmpty()) {
        showBaseTemplate(tmpl);
        return;
    }
    const ConverterTemplate base = findBaseTemplate(baseId);
    if (base.attributes.value(attrName).isEmpty())
        return;
    showBaseTemplate(base);
    fillValues(tmpl);
}

// Copies the values of tmpl onto the widgets, top down. An option is set before its children are
// visited, because the new value decides which branch is active, and only that branch is filled.
// An option that tmpl lacks is not simply skipped: a box is treated as off, a list goes to an
// entry that writes nothing if it has one, and a number keeps its default.
void ProfileTemplateFrame::fillValues(NodeItem* item, const ConverterTemplate& tmpl)
{
    if (!item)
        return;
    if (!item->node.isArg()) {
        for (NodeItem* child : std::as_const(item->children))
            fillValues(child, tmpl);
        return;
    }

    const ConverterArg& arg = item->node.option;
    const ConverterArg stored = findArg(arg.name, tmpl);
    const bool bStored = !stored.name.isEmpty();
    const QString storedValue = stored.value();
    const QString postfix = arg.attributes.value(attrPostfix);
    const QString type = arg.type();

    if (type == typeBool) {
        auto* box = qobject_cast<QCheckBox*>(item->widget);
        if (!box)
            return;
        // A profile stores an option that is on as present with an empty value.
        const bool bOn = bStored && (storedValue == yes || storedValue.isEmpty());
        // An inverted box shows the opposite of its option: on gives unchecked, absent gives
        // checked. addToTemplate applies the same inversion on the way back.
        const bool bInverted = arg.attributes.value(attrInverted) == yes;
        box->setCheckState(bOn != bInverted ? Qt::Checked : Qt::Unchecked);
        updateValueAndActivate(box, false);
    } else if (type == typeList) {
        auto* combo = qobject_cast<QComboBox*>(item->widget);
        if (!combo)
            return;
        const auto findValue = [combo](const QString& value) {
            return combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        };
        int indx = -1;
        if (bStored) {
            // addToTemplate writes value and postfix as one text, 192 with postfix k as 192k, so
            // the entry is sought without the postfix first and then by the full text.
            indx = findValue(withoutPostfix(storedValue, postfix));
            if (indx < 0)
                indx = findValue(storedValue);
        } else {
            // Only an entry that writes nothing leaves the option out of a saved template.
            for (int i = 0; i < combo->count() && indx < 0; ++i)
                if (isEmptyListValue(combo->itemData(i, Qt::UserRole).toString()))
                    indx = i;
        }
        if (indx >= 0)
            combo->setCurrentIndex(indx);
        updateValueAndActivate(combo, false);
    } else if (type == typeInt) {
        auto* spin = qobject_cast<QSpinBox*>(item->widget);
        if (!spin)
            return;
        // An option the template lacks keeps its default.
        if (bStored)
            spin->setValue(withoutPostfix(storedValue, postfix).toInt());
        updateValueAndActivate(spin, false);
    }

    if (item->activeSubNode.isEmpty())
        return;
    for (NodeItem* child : std::as_const(item->children))
        if (child->node.name == item->activeSubNode)
            fillValues(child, tmpl);
}

void ProfileTemplateFrame::fillValues(const ConverterTemplate& tmpl)
{
    fillValues(&root, tmpl);
}

// The reverse of fillValues: walks the tree and adds an option to tmpl for each item that has
// something to write. Below an option only the active branch is visited, so values left in hidden
// rows are not saved.
void ProfileTemplateFrame::addToTemplate(NodeItem* item, ConverterTemplate& tmpl)
{
    if (!item)
        return;
    if (!item->node.isArg()) {
        for (NodeItem* child : std::as_const(item->children))
            addToTemplate(child, tmpl);
        return;
    }

    const ConverterArg& arg = item->node.option;
    const QString type = arg.type();
    const QString postfix = arg.attributes.value(attrPostfix);
    ConverterArg option;
    option.name = arg.name;
    if (!type.isEmpty())
        option.setType(type);
    bool bWrite = false;

    if (type == typeBool) {
        bool bOn;
        if (auto* box = qobject_cast<QCheckBox*>(item->widget)) {
            const bool bInverted = arg.attributes.value(attrInverted) == yes;
            bOn = (box->checkState() == Qt::Checked && !bInverted)
                  || (box->checkState() == Qt::Unchecked && bInverted);
        } else {
            bOn = arg.value() == yes;
        }
        // An option that is off is left out altogether, which fillValues reads back as off.
        if (bOn) {
            option.setValue(yes);
            bWrite = true;
        }
    } else if (type == typeList) {
        auto* combo = qobject_cast<QComboBox*>(item->widget);
        if (!combo)
            return;
        const QString value = combo->currentData(Qt::UserRole).toString();
        if (!isEmptyListValue(value)) {
            option.setValue(value + postfix);
            bWrite = true;
        }
    } else if (type == typeInt) {
        auto* spin = qobject_cast<QSpinBox*>(item->widget);
        if (!spin)
            return;
        // Written even when it equals the default: a missing number would take whatever default
        // the base has when the form is next filled.
        option.setValue(QString::number(spin->value()) + postfix);
        bWrite = true;
    } else if (!arg.value().isEmpty()) {
        option.setValue(arg.value() + postfix);
        bWrite = true;
    }

    if (bWrite)
        tmpl.addArg(option);
    if (item->activeSubNode.isEmpty())
        return;
    for (NodeItem* child : std::as_const(item->children))
        if (child->node.name == item->activeSubNode)
            addToTemplate(child, tmpl);
}

ConverterTemplate ProfileTemplateFrame::saveToTemplate()
{
    ConverterTemplate tmpl;
    addToTemplate(&root, tmpl);
    return tmpl;
}

// ---------------------------------------------------------------------------------------
// Templates and saving

void ProfileTemplateFrame::setProfilesModel(ProfilesModel* model)
{
    profiles = model;
    if (!model)
        return;

    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex indx = model->index(row, 0);
        const QString baseId = indx.data(ProfilesModel::BaseTemplateRole).toString();
        if (baseId.isEmpty())
            continue;
        // The form comes from the base template, so a profile whose base id is not among the
        // templates cannot be shown and is passed over.
        const QModelIndex baseIndex = templates->idIndex.value(baseId);
        if (!baseIndex.isValid())
            continue;
        // A profile that no longer fits its base template is left out; the others still load.
        if (indx.data(ProfilesModel::DeviceRole).toString()
            != baseIndex.data(ProfileTemplateModel::DeviceRole).toString())
            continue;
        ConverterTemplate tmpl =
            fromProfile(indx.data(ProfilesModel::ItemDataRole).value<ProfilesModel::ItemData>());
        templates->addTemplate(&tmpl, false);
    }
    // Done after the loop, as the last template used may be one of those just added.
    selectTemplateLast();
}

QModelIndex ProfileTemplateFrame::currentTemplateIndex() const
{
    // cbTemplate is rooted at a device row. Without a valid root its rows would be devices, not
    // templates, so there is no current template then.
    const QModelIndex device = ui->cbTemplate->rootModelIndex();
    if (!device.isValid())
        return QModelIndex();
    return templates->index(ui->cbTemplate->currentIndex(), 0, device);
}

// Signals are held back while root and row change, and the template is then shown by one explicit
// call. Going from row 0 of one device to row 0 of another emits nothing, so the signal could not
// be relied on. A row past the end becomes -1, which clears the form.
void ProfileTemplateFrame::setTemplateRoot(const QModelIndex& device, int row)
{
    {
        const QSignalBlocker block(ui->cbTemplate);
        ui->cbTemplate->setRootModelIndex(device);
        ui->cbTemplate->setCurrentIndex(row < templates->rowCount(device) ? row : -1);
    }
    templateChanged();
}

void ProfileTemplateFrame::deviceChanged()
{
    const QModelIndex device = templates->index(ui->cbDevice->currentIndex(), 0);
    if (device.isValid())
        setTemplateRoot(device, 0);
}

void ProfileTemplateFrame::templateChanged()
{
    const QModelIndex indx = currentTemplateIndex();
    ui->btnDelete->setVisible(indx.isValid()
                              && !indx.data(ProfileTemplateModel::IsBaseTemplateRole).toBool());
    if (indx.isValid())
        showTemplate(indx.data(ProfileTemplateModel::TemplateRole).value<ConverterTemplate>());
    else
        clear();
    // The pages have just been rebuilt and are enabled; they are locked here until startEdit.
    enableTabs(false);
}

void ProfileTemplateFrame::selectTemplateById(QString id)
{
    const QModelIndex indx = templates->idIndex.value(id);
    if (!indx.isValid())
        return;
    const QModelIndex device = indx.parent();
    {
        // Unblocked, the change would run deviceChanged and show the device's first template
        // before the wanted one.
        const QSignalBlocker block(ui->cbDevice);
        ui->cbDevice->setCurrentIndex(device.row());
    }
    setTemplateRoot(device, indx.row());
}

void ProfileTemplateFrame::selectTemplateLast()
{
    selectTemplateById(QSettings().value(settingkeys::templateEditorLastTemplate).toString());
}

ConverterTemplate ProfileTemplateFrame::findBaseTemplate(QString id) const
{
    const QModelIndex indx = templates->idIndex.value(id);
    if (!indx.isValid())
        return ConverterTemplate();
    return indx.data(ProfileTemplateModel::TemplateRole).value<ConverterTemplate>();
}

// Counts up from 1 until the name is free among the current device's templates: for Name with Name
// (1) taken, the result is Name (2).
QString ProfileTemplateFrame::suggestName(QString name) const
{
    if (name.isEmpty())
        return QString();
    QStringList lstTaken;
    for (int i = 0; i < ui->cbTemplate->count(); ++i)
        lstTaken << ui->cbTemplate->itemText(i);
    for (int n = 1;; ++n) {
        const QString candidate =
            name + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!lstTaken.contains(candidate))
            return candidate;
    }
}

bool ProfileTemplateFrame::isEditMode() const
{
    return editedIndex.isValid();
}

void ProfileTemplateFrame::setEditMode(bool edit)
{
    // Persistent, so that the edited template is still found if rows move during the edit. With no
    // current template the index is invalid and edit mode is not entered, which is why bEdit is
    // read back from isEditMode.
    editedIndex = edit ? QPersistentModelIndex(currentTemplateIndex()) : QPersistentModelIndex();
    const bool bEdit = isEditMode();

    ui->cbDevice->setEnabled(!bEdit);
    ui->txtProfile->setVisible(!bEdit);
    ui->cbTemplate->setVisible(!bEdit);
    ui->btnEdit->setVisible(!bEdit);
    const QModelIndex current = currentTemplateIndex();
    const bool bBuiltIn =
        current.isValid() && current.data(ProfileTemplateModel::IsBaseTemplateRole).toBool();
    ui->btnDelete->setVisible(!bEdit && !bBuiltIn);
    ui->lblName->setVisible(bEdit);
    ui->edName->setVisible(bEdit);
    enableTabs(bEdit);
    ui->btns->setStandardButtons(bEdit ? QDialogButtonBox::Save | QDialogButtonBox::Close
                                             | QDialogButtonBox::Discard
                                       : QDialogButtonBox::Close);
}

void ProfileTemplateFrame::startEdit()
{
    setEditMode(true);
    if (!isEditMode())
        return;
    const QString name = editedIndex.data(ProfileTemplateModel::NameRole).toString();
    // Saving an edited built-in template creates a new one, which needs a name of its own; a
    // custom template is saved over and starts from the name it has.
    if (editedIndex.data(ProfileTemplateModel::IsBaseTemplateRole).toBool())
        ui->edName->setText(suggestName(name));
    else
        ui->edName->setText(name);
}

QString ProfileTemplateFrame::newCustomId(const QString& device) const
{
    // Two saves within one millisecond must not share an id: the second would replace
    // the first profile.
    qint64 nTime = QDateTime::currentMSecsSinceEpoch();
    for (;; ++nTime) {
        const QString id = QStringLiteral("custom-") + device.toLower() + QLatin1Char('-')
                           + QString::number(nTime);
        // Both models are asked, since setProfilesModel leaves some profiles out of the templates.
        // A taken id moves on to the next millisecond.
        if (!templates->idIndex.contains(id) && !(profiles && profiles->idIndex.contains(id)))
            return id;
    }
}

// Checks the name, collects the form, writes the profile and then the template. A failure up to
// and including the profile leaves edit mode on and the form as the user filled it. A built-in
// template yields a new custom one based on it; a custom one is replaced under its own id.
void ProfileTemplateFrame::saveTemplate()
{
    if (!isEditMode())
        return;

    const QString name = cleanName(ui->edName->text());
    if (name.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), tr("Please, specify name to save."));
        return;
    }

    const ConverterTemplate edited =
        editedIndex.data(ProfileTemplateModel::TemplateRole).value<ConverterTemplate>();
    const bool bBuiltIn = editedIndex.data(ProfileTemplateModel::IsBaseTemplateRole).toBool();
    const QModelIndex device = editedIndex.parent();
    for (int row = 0; row < templates->rowCount(device); ++row) {
        if (templates->index(row, 0, device).data(ProfileTemplateModel::NameRole).toString()
            != name)
            continue;
        // A custom template may keep its own name, so its own row does not count; a built-in one
        // may not, as the result is a second template.
        if (bBuiltIn || row != editedIndex.row()) {
            QMessageBox::warning(this, tr("Warning"),
                                 tr("Profile with the same name already exists.\n"
                                    "Please, specify different name to save."));
            return;
        }
    }

    ConverterTemplate tmpl = saveToTemplate();
    // saveToTemplate returns options without attributes. Taking them over keeps a custom
    // template's id and base; a built-in one gets a new id and itself as base just below.
    tmpl.attributes = edited.attributes;
    tmpl.attributes.insert(attrName, name);
    if (bBuiltIn) {
        tmpl.attributes.insert(attrBaseTemplate, edited.id());
        tmpl.attributes.insert(attrId, newCustomId(edited.attributes.value(attrDevice)));
    }

    // A profile that did not reach the model is not saved: the user keeps the edit.
    if (!addToProfilesModel(tmpl)) {
        QMessageBox::warning(this, tr("Warning"), tr("The profile could not be saved."));
        return;
    }

    QModelIndex indx;
    if (bBuiltIn) {
        indx = templates->addTemplate(&tmpl, true);
    } else if (templates->setData(editedIndex, QVariant::fromValue(tmpl),
                                  ProfileTemplateModel::TemplateRole)) {
        // A renamed custom template keeps its row: a second row with its id would leave
        // the old one to delete the renamed profile.
        indx = editedIndex;
    }
    if (indx.isValid())
        setTemplateRoot(indx.parent(), indx.row());

    const QString id = indx.data(ProfileTemplateModel::TemplateIdRole).toString();
    emit saved(id);

    // Edit mode ends before close(), or closeEvent would ask about unsaved changes. Selecting the
    // saved template makes it the one the destructor remembers.
    setEditMode(false);
    selectTemplateById(id);
    close();
}

bool ProfileTemplateFrame::addToProfilesModel(const ConverterTemplate& tmpl)
{
    if (!profiles)
        return false;

    const ProfilesModel::ItemData item = toProfile(tmpl, templates->argsInfo);
    const QModelIndex indx = profiles->idIndex.value(item.id());
    if (indx.isValid())
        return profiles->setData(indx, QVariant::fromValue(item), ProfilesModel::ItemDataRole);
    return profiles->insertRow(profiles->rowCount(), item);
}

void ProfileTemplateFrame::removeTemplate()
{
    // The question runs its own event loop, in which rows may move or go: the index is persistent
    // and is tested again after the answer.
    const QPersistentModelIndex indx = currentTemplateIndex();
    if (!indx.isValid())
        return;
    const QString name = indx.data(ProfileTemplateModel::NameRole).toString();
    const QString id = indx.data(ProfileTemplateModel::TemplateIdRole).toString();
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Confirm"),
        tr("You have requested to remove profile named '%1'.\nDo you confirm removing?").arg(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes || !indx.isValid())
        return;

    // The profile has to go as well, or setProfilesModel would bring the template back when the
    // editor is next opened.
    if (profiles) {
        const QModelIndex profile = profiles->idIndex.value(id);
        if (profile.isValid())
            profiles->removeRows(profile.row(), 1);
    }
    templates->removeRows(indx.row(), 1, indx.parent());
}

void ProfileTemplateFrame::btnsClicked(QAbstractButton* button)
{
    switch (ui->btns->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
        saveTemplate();
        break;
    case QDialogButtonBox::RejectRole:
        if (isEditMode()) {
            if (!confirmClose())
                return;
            // closeEvent would put the same question again; the flag tells it that the user has
            // agreed.
            closeConfirmed = true;
        }
        close();
        break;
    case QDialogButtonBox::DestructiveRole:
        // The stored template is shown again while editedIndex still points to it;
        // setEditMode(false) then clears the index and locks the pages.
        showTemplate(
            editedIndex.data(ProfileTemplateModel::TemplateRole).value<ConverterTemplate>());
        setEditMode(false);
        break;
    default:
        break;
    }
}

bool ProfileTemplateFrame::confirmClose()
{
    return QMessageBox::question(this, tr("Close"),
                                 tr("You are editing profile. It is not saved.\nClose anyway?"),
                                 QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

void ProfileTemplateFrame::closeEvent(QCloseEvent* event)
{
    // The window manager's close asks as the Close button does; the button has asked already.
    const bool bAsk = isEditMode() && !closeConfirmed;
    // The confirmation counts for one close only; a later one asks again.
    closeConfirmed = false;
    if (bAsk && !confirmClose()) {
        event->ignore();
        return;
    }
    QFrame::closeEvent(event);
}
