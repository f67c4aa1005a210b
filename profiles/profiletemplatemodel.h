#ifndef PROFILETEMPLATEMODEL_H
#define PROFILETEMPLATEMODEL_H

#include "converterargsinfo.h"
#include "convertertemplate.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>

// The conversion templates by device: top-level rows are devices, each holding its
// template rows; one column. Templates are read from template files ("ffmpeg-templates"
// root), each option completed from the option descriptions.
class ProfileTemplateModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Roles {
        NameRole = Qt::UserRole,
        TemplateIdRole = Qt::UserRole + 1,
        DeviceRole = Qt::UserRole + 4,
        IsBaseTemplateRole = Qt::UserRole + 7,
        TemplateRole = Qt::UserRole + 8
    };

    // Reads the option descriptions ":/profiles/args.xml" when present.
    explicit ProfileTemplateModel(QObject* parent = nullptr);
    ~ProfileTemplateModel() override;

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // TemplateRole on a template row replaces its template by one of the same device
    // whose name no other template of the device bears; the row stays where it is.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Removes template rows of one device; device rows stay, even when empty.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Adds the named templates of a template file, keeping the first of two that share a
    // device and a name. False when the file does not open, its root is not
    // "ffmpeg-templates" or it holds an XML error; the templates read before it stay.
    bool parseTemplates(const QString& path);
    // Stores a copy of the template under the device row of its "device" (appended on
    // first use). A template whose device already holds one of the same name replaces it
    // when replace is true, else it is dropped (invalid index). A nameless template is
    // dropped. Returns the template's row.
    QModelIndex addTemplate(ConverterTemplate* pTemplate, bool replace);

    // Fills what an option of the node tree lacks from its description: missing
    // attributes, and the items and sub-nodes when the option has none.
    void mergeDescriptions(ConverterTemplateNode& node) const;

    ConverterArgsInfo argsInfo;
    // Template id to its row; a later template with the same id takes the entry.
    QHash<QString, QPersistentModelIndex> idIndex;

private:
    struct Device
    {
        QString name;
        QList<ConverterTemplate> templates;
    };

    const ConverterTemplate* templateAt(const QModelIndex& index) const;
    void reindex(const QString& strOldId, const QString& strNewId, const QModelIndex& indx);
    void mergeNode(ConverterTemplateNode& node, QSet<QString>& expanding) const;

    QList<Device> devices;
};

#endif // PROFILETEMPLATEMODEL_H
