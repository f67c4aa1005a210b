#ifndef TEMPLATEDOCUMENT_H
#define TEMPLATEDOCUMENT_H

#include "convertertemplate.h"
#include "profilesmodel.h"

#include <QString>

class ConverterArgsInfo;

// The stored form of a template the editor shows: the attributes and values its options carry
// in the template file, and a custom template as the custom profile that keeps it (and back).
// Free of widgets: the editor reads and sets its widgets through these.
namespace templatedocument {

// The attributes of a template, of its nodes and of its options.
inline const QString attrName = QStringLiteral("name");
inline const QString attrDevice = QStringLiteral("device");
inline const QString attrId = QStringLiteral("id");
inline const QString attrBaseTemplate = QStringLiteral("base-template");
inline const QString attrDisplay = QStringLiteral("display");
inline const QString attrDefault = QStringLiteral("default");
inline const QString attrMin = QStringLiteral("min");
inline const QString attrMax = QStringLiteral("max");
inline const QString attrInverted = QStringLiteral("inverted");
inline const QString attrPostfix = QStringLiteral("postfix");
inline const QString attrValue = QStringLiteral("value");
inline const QString attrNodeId = QStringLiteral("node-id");

// The types of an option, and a node shown as a tab.
inline const QString typeBool = QStringLiteral("bool");
inline const QString typeList = QStringLiteral("list");
inline const QString typeInt = QStringLiteral("int");
inline const QString typeTab = QStringLiteral("tab");
inline const QString yes = QStringLiteral("yes");
inline const QString no = QStringLiteral("no");

// A list value that writes nothing.
bool isEmptyListValue(const QString& value);

// The value without the postfix that reading the widgets back appends.
QString withoutPostfix(const QString& value, const QString& postfix);

// The name as it can be stored: no control characters (the profile file cannot carry
// them, and the name shown would differ from the one stored), no surrounding blanks.
QString cleanName(const QString& text);

// The option of that name among the template's nodes; an empty one when there is none.
ConverterArg findArg(const QString& name, const ConverterTemplate& tmpl);

// The template that a custom profile keeps: its attributes and its options.
ConverterTemplate fromProfile(const ProfilesModel::ItemData& profile);
// The custom profile that keeps a template, its options sorted by their category.
ProfilesModel::ItemData toProfile(const ConverterTemplate& tmpl, const ConverterArgsInfo& argsInfo);

} // namespace templatedocument

#endif // TEMPLATEDOCUMENT_H
