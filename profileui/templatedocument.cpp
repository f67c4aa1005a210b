/*
 * Converts between a template's flat node list and a custom profile's three option maps, and
 * cleans the strings that pass between widgets and storage. Saving keeps only the option nodes and
 * files them by category; loading appends the video, audio and additional maps in turn. A round
 * trip therefore keeps attributes and options, but not the tree's other nodes or its order.
 */
#include "templatedocument.h"

#include "converterargsinfo.h"
#include "profilefile.h"

#include <QXmlStreamAttributes>

namespace {

const QString noValue = QStringLiteral("--");

void addArgs(const QMap<QString, QXmlStreamAttributes>& group, ConverterTemplate& tmpl)
{
    // The map iterates in key order, so options arrive sorted by name within their group.
    for (auto it = group.cbegin(); it != group.cend(); ++it) {
        ConverterArg arg;
        arg.name = it.key();
        arg.attributes = ConverterArg::attributeMap(it.value());
        tmpl.addArg(arg);
    }
}

} // namespace

namespace templatedocument {

bool isEmptyListValue(const QString& value)
{
    return value.isEmpty() || value == noValue;
}

QString withoutPostfix(const QString& value, const QString& postfix)
{
    // Strips one trailing match only: "128k" with postfix "k" gives "128", while "128" is returned
    // unchanged.
    if (!postfix.isEmpty() && value.endsWith(postfix))
        return value.left(value.size() - postfix.size());
    return value;
}

QString cleanName(const QString& text)
{
    QString name = ProfileFile::xmlText(text);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    // Trimming comes last because removing a control character can expose a blank at either end.
    return name.trimmed();
}

ConverterArg findArg(const QString& name, const ConverterTemplate& tmpl)
{
    // With duplicate names the first node wins.
    for (const ConverterTemplateNode& node : tmpl.nodes)
        if (node.isArg() && node.name == name)
            return node.option;
    return ConverterArg();
}

ConverterTemplate fromProfile(const ProfilesModel::ItemData& profile)
{
    ConverterTemplate tmpl;
    for (auto it = profile.attributes.cbegin(); it != profile.attributes.cend(); ++it)
        tmpl.attributes.insert(it.key(), it.value());
    addArgs(profile.video, tmpl);
    addArgs(profile.audio, tmpl);
    addArgs(profile.additional, tmpl);
    return tmpl;
}

ProfilesModel::ItemData toProfile(const ConverterTemplate& tmpl, const ConverterArgsInfo& argsInfo)
{
    ProfilesModel::ItemData item;
    item.attributes = tmpl.attributes;
    for (const ConverterTemplateNode& node : tmpl.nodes) {
        if (!node.isArg() || node.option.name.isEmpty())
            continue;
        QXmlStreamAttributes lstAttributes;
        node.option.saveToXMLAttributes(lstAttributes);
        const QString category =
            argsInfo.argAttribute(node.option.name, QStringLiteral("category"));
        // An option with any other category, or none, still gets stored, under additional.
        if (category == QLatin1String("audio"))
            item.audio.insert(node.option.name, lstAttributes);
        else if (category == QLatin1String("video"))
            item.video.insert(node.option.name, lstAttributes);
        else
            item.additional.insert(node.option.name, lstAttributes);
    }
    return item;
}

} // namespace templatedocument
