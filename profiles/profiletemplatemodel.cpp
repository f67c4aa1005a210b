/*
 * Keeps conversion templates in one list per device and presents them to Qt views as a two-level
 * tree. parseTemplates() reads a template file, has mergeDescriptions() complete the options of
 * each template from argsInfo and hands the result to addTemplate(), which stores a copy. The tree
 * is encoded in the internal ids of the indexes, and this holds because device rows are only
 * appended, never moved or removed. Code that adds, replaces or removes a template must also keep
 * idIndex in step.
 */
#include "profiletemplatemodel.h"

#include <QColor>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QXmlStreamReader>

namespace {

const QString argsInfoFile = QStringLiteral(":/profiles/args.xml");

// Device rows carry this internal id; a template row carries its device row + 1.
constexpr quintptr deviceRowId = 0;

} // namespace

ProfileTemplateModel::ProfileTemplateModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    qRegisterMetaType<ConverterTemplate>("ConverterTemplate");
    // Descriptions are merged while a template file is read, not when data is asked for, so they
    // have to be loaded before the first parseTemplates().
    argsInfo.parse(argsInfoFile);
}

ProfileTemplateModel::~ProfileTemplateModel() = default;

QModelIndex ProfileTemplateModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < devices.size() ? createIndex(row, 0, deviceRowId) : QModelIndex();
    if (parent.internalId() != deviceRowId || parent.column() != 0)
        return QModelIndex();
    if (parent.row() >= devices.size() || row >= devices.at(parent.row()).templates.size())
        return QModelIndex();
    // Template 2 of device 3 becomes row 2 with internal id 4; parent() turns the 4 back into
    // device row 3.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex ProfileTemplateModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == deviceRowId)
        return QModelIndex();
    // Device rows were sorted out above, so the id is at least 1 and the subtraction cannot wrap
    // around.
    return createIndex(int(child.internalId() - 1), 0, deviceRowId);
}

int ProfileTemplateModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(devices.size());
    // Template rows are leaves: their internal id is not 0, so they report no children.
    if (parent.internalId() != deviceRowId || parent.column() != 0
        || parent.row() >= devices.size())
        return 0;
    return int(devices.at(parent.row()).templates.size());
}

int ProfileTemplateModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// Null for device rows, foreign indexes and rows out of range. The pointer leads into the stored
// list, so it must not be kept across a call that changes the templates.
const ConverterTemplate* ProfileTemplateModel::templateAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() == deviceRowId)
        return nullptr;
    const int device = int(index.internalId() - 1);
    if (device >= devices.size() || index.row() >= devices.at(device).templates.size())
        return nullptr;
    return &devices.at(device).templates.at(index.row());
}

QVariant ProfileTemplateModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return QVariant();

    if (index.internalId() == deviceRowId) {
        if (index.row() >= devices.size())
            return QVariant();
        const QString name = devices.at(index.row()).name;
        switch (role) {
        case Qt::DisplayRole:
        case NameRole:
        case DeviceRole:
            return name;
        case Qt::DecorationRole:
            // A pixmap needs the GUI; a headless user of the model gets no picture.
            if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                return QVariant();
            // The picture is looked up by device name: "MP3" gives ":/devices/mp3.png". Without
            // such a resource the pixmap is null.
            return QPixmap(QStringLiteral(":/devices/") + name.toLower().trimmed()
                           + QStringLiteral(".png"));
        default:
            return QVariant();
        }
    }

    const ConverterTemplate* pTemplate = templateAt(index);
    if (!pTemplate)
        return QVariant();
    // A template that names no base template counts as a base one itself; the others are shown in
    // blue below.
    const bool bBase = pTemplate->attributes.value(QStringLiteral("base-template")).isEmpty();
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return pTemplate->attributes.value(QStringLiteral("name"));
    case TemplateIdRole:
        return pTemplate->id();
    case DeviceRole:
        return pTemplate->attributes.value(QStringLiteral("device"));
    case IsBaseTemplateRole:
        return bBase;
    case TemplateRole:
        return QVariant::fromValue(*pTemplate);
    case Qt::ForegroundRole:
        return bBase ? QVariant() : QVariant(QColor(0, 0, 255));
    default:
        return QVariant();
    }
}

bool ProfileTemplateModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The variant must hold exactly a ConverterTemplate; nothing is converted. templateAt() also
    // proves the device and row numbers used further down.
    if (role != TemplateRole || !templateAt(index)
        || value.metaType() != QMetaType::fromType<ConverterTemplate>())
        return false;

    const ConverterTemplate replacement = value.value<ConverterTemplate>();
    const QString name = replacement.attributes.value(QStringLiteral("name"));
    Device& device = devices[int(index.internalId() - 1)];
    // Another device would mean another parent and another internal id, so the row could not stay
    // in place.
    if (name.isEmpty() || replacement.attributes.value(QStringLiteral("device")) != device.name)
        return false;
    for (int row = 0; row < device.templates.size(); ++row)
        if (row != index.row()
            && device.templates.at(row).attributes.value(QStringLiteral("name")) == name)
            return false;

    // The old id has to be taken before the assignment, as reindex() needs it to find the entry to
    // drop.
    const QString oldId = device.templates.at(index.row()).id();
    device.templates[index.row()] = replacement;
    reindex(oldId, replacement.id(), index);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags ProfileTemplateModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool ProfileTemplateModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (!parent.isValid() || parent.model() != this || parent.internalId() != deviceRowId
        || parent.row() >= devices.size())
        return false;
    QList<ConverterTemplate>& lstTemplates = devices[parent.row()].templates;
    if (row < 0 || count < 0 || row + count > lstTemplates.size())
        return false;
    if (count == 0)
        return true;

    // Qt expects the last row inclusively: row 2 with count 3 announces rows 2 to 4.
    beginRemoveRows(parent, row, row + count - 1);
    lstTemplates.remove(row, count);
    endRemoveRows();
    // The entries of the removed rows no longer point anywhere.
    for (auto it = idIndex.begin(); it != idIndex.end();) {
        // endRemoveRows() is what invalidates the persistent indexes of the removed rows, so this
        // sweep works only after it.
        if (it->isValid())
            ++it;
        else
            it = idIndex.erase(it);
    }
    return true;
}

void ProfileTemplateModel::reindex(const QString& strOldId, const QString& strNewId,
                                   const QModelIndex& indx)
{
    // Two templates may share an id, and the entry may by now belong to the other one; it is
    // removed only if it points at this row. An unknown id yields an invalid index, which does not
    // equal a valid one.
    if (idIndex.value(strOldId) == indx)
        idIndex.remove(strOldId);
    idIndex.insert(strNewId, QPersistentModelIndex(indx));
}

bool ProfileTemplateModel::parseTemplates(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    QXmlStreamReader reader(&file);
    // With namespace processing off, prefixes and xmlns declarations are treated as plain text,
    // hence the comparison with qualifiedName().
    reader.setNamespaceProcessing(false);
    if (!reader.readNextStartElement() || reader.qualifiedName() != u"ffmpeg-templates")
        return false;

    while (reader.readNextStartElement()) {
        ConverterTemplate tmpl;
        // A template cut short by an XML error is incomplete: it is not offered.
        if (!tmpl.parse(reader))
            break;
        // The merge comes before addTemplate() because that stores a copy; later changes to tmpl
        // would not reach the model.
        for (ConverterTemplateNode& node : tmpl.nodes)
            mergeDescriptions(node);
        if (!tmpl.attributes.value(QStringLiteral("name")).isEmpty())
            addTemplate(&tmpl, false);
    }
    // The loop ends in the same way at the end of the root and at an XML error; only the reader
    // can tell them apart.
    return !reader.hasError();
}

QModelIndex ProfileTemplateModel::addTemplate(ConverterTemplate* pTemplate, bool replace)
{
    if (!pTemplate || pTemplate->attributes.value(QStringLiteral("name")).isEmpty())
        return QModelIndex();

    const QString deviceName = pTemplate->attributes.value(QStringLiteral("device"));
    int deviceRow = 0;
    while (deviceRow < devices.size() && devices.at(deviceRow).name != deviceName)
        ++deviceRow;
    // The search ran through without a match. The device row gets its own insert notification
    // first, since the template row below needs an existing parent.
    if (deviceRow == devices.size()) {
        beginInsertRows(QModelIndex(), deviceRow, deviceRow);
        devices.append(Device{deviceName, {}});
        endInsertRows();
    }
    const QModelIndex deviceIndex = index(deviceRow, 0);
    // Taken only after the possible append, which may move the devices in memory and leave an
    // earlier reference dangling.
    QList<ConverterTemplate>& lstTemplates = devices[deviceRow].templates;

    const QString name = pTemplate->attributes.value(QStringLiteral("name"));
    for (int row = 0; row < lstTemplates.size(); ++row) {
        if (lstTemplates.at(row).attributes.value(QStringLiteral("name")) != name)
            continue;
        if (!replace)
            return QModelIndex();
        const QString oldId = lstTemplates.at(row).id();
        lstTemplates[row] = *pTemplate;
        const QModelIndex indx = index(row, 0, deviceIndex);
        // The same name does not guarantee the same id, so the index entry is moved along with the
        // replacement.
        reindex(oldId, pTemplate->id(), indx);
        emit dataChanged(indx, indx);
        return indx;
    }

    const int row = int(lstTemplates.size());
    beginInsertRows(deviceIndex, row, row);
    lstTemplates.append(*pTemplate);
    endInsertRows();
    const QModelIndex indx = index(row, 0, deviceIndex);
    const QString id = pTemplate->id();
    if (idIndex.contains(id))
        qDebug() << "ProfileTemplateModel::addTemplate : Added not unique index [" << id << "]";
    // Done after endInsertRows(), when the row exists for the persistent index. A duplicate id is
    // only logged, and the newer row takes the entry.
    idIndex.insert(id, QPersistentModelIndex(indx));
    return indx;
}

void ProfileTemplateModel::mergeDescriptions(ConverterTemplateNode& node) const
{
    // Holds the names of the options being expanded on the path from the root to the current node;
    // each call starts with an empty set.
    QSet<QString> expanding;
    mergeNode(node, expanding);
}

// The option keeps its own attributes; its description fills the missing ones and gives
// its items and sub-nodes to an option without any. A description whose sub-nodes hold
// the option again is not expanded a second time inside itself.
void ProfileTemplateModel::mergeNode(ConverterTemplateNode& node, QSet<QString>& expanding) const
{
    if (!node.isArg()) {
        for (ConverterTemplateNode& child : node.children)
            mergeNode(child, expanding);
        return;
    }

    ConverterArg& arg = node.option;
    bool bExpanded = false;
    const auto it = argsInfo.args.constFind(arg.name);
    if (it != argsInfo.args.constEnd()) {
        for (auto attribute = it->attributes.cbegin(); attribute != it->attributes.cend();
             ++attribute)
            if (!arg.attributes.contains(attribute.key()))
                arg.attributes.insert(attribute.key(), attribute.value());
        // Items are taken over as a whole list or not at all; an option with items of its own gets
        // none added.
        if (arg.valueList.isEmpty())
            arg.valueList = it->valueList;
        // If the description of A contains A again, the outer A receives the sub-nodes, while the
        // inner one gets only attributes and items. That ends the recursion.
        if (arg.nodes.isEmpty() && !it->nodes.isEmpty() && !expanding.contains(arg.name)) {
            arg.nodes = it->nodes;
            expanding.insert(arg.name);
            bExpanded = true;
        }
    }
    // Runs for the option's own sub-nodes as well as for those just copied, so that both are
    // completed.
    for (ConverterTemplateNode& child : arg.nodes)
        mergeNode(child, expanding);
    // Leaving the path frees the name again: a sibling with the same option is expanded in full.
    if (bExpanded)
        expanding.remove(arg.name);
}
