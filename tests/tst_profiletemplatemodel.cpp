// The conversion templates: how template files are read into the device tree, how an
// option is completed from its description, the model's rows, roles and id map as
// templates are added, replaced and removed, and the operations of the template types.
#include "templatefixtures.h"
#include "testkit.h"

#include "convertertemplate.h"
#include "profiletemplatemodel.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QSignalSpy>
#include <QXmlStreamAttributes>

#include <memory>

using Attributes = QMap<QString, QString>;

namespace {

// The first option node of that name, looked for through containers and sub-nodes.
const ConverterTemplateNode* findOption(const QList<ConverterTemplateNode>& lstNodes,
                                        const QString& name)
{
    // The walk is depth-first in list order, so the first match in document order wins. The result
    // points into the caller's list: the template that owns the list must stay alive and unchanged
    // while the pointer is in use.
    for (const ConverterTemplateNode& node : lstNodes) {
        // A container with the wanted name does not match. It is searched like the others, so an
        // option inside it is still found.
        if (node.isArg() && node.name == name)
            return &node;
        // An option keeps its sub-nodes in option.nodes, a container in children. Each node is
        // searched through the one that belongs to its kind.
        const ConverterTemplateNode* found =
            findOption(node.isArg() ? node.option.nodes : node.children, name);
        if (found)
            return found;
    }
    // No match gives null, so callers check the pointer with QVERIFY before they read through it.
    return nullptr;
}

// Goes one level deep only and does not tell options from containers. The order is that of the
// list, so a comparison with the result also checks the order.
QStringList names(const QList<ConverterTemplateNode>& lstNodes)
{
    QStringList lst;
    for (const ConverterTemplateNode& node : lstNodes)
        lst << node.name;
    return lst;
}

// Reads the display text of column 0 for the direct children of the parent. With the default
// parent these are the device rows, with a device row they are its templates.
QStringList rowNames(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QStringList lst;
    for (int row = 0; row < model.rowCount(parent); ++row)
        lst << model.index(row, 0, parent).data().toString();
    return lst;
}

// Only the attributes are filled in. The template has no nodes, which is enough for the tests of
// rows, names and ids.
ConverterTemplate makeTemplate(const Attributes& attributes)
{
    ConverterTemplate tmpl;
    tmpl.attributes = attributes;
    return tmpl;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name without the ending, which
// then runs once for each row. Each run builds its own model, so no test depends on rows left by
// another.
class TestProfileTemplateModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTemplates();
    void mergesDescriptions_data();
    void mergesDescriptions();
    void badFiles_data();
    void badFiles();
    void addReplaceRemove();
    void renameBySetData();
    void templateId_data();
    void templateId();
    void addArg();
    void saveToXMLAttributes_data();
    void saveToXMLAttributes();
};

void TestProfileTemplateModel::readsTemplates()
{
    // The resources have to be registered before the model is constructed, because the option
    // descriptions are already in place once the constructor has run. They stay registered until
    // this object goes out of scope.
    testkit::ScopedResources resources(testkit::fixtureTemplates(true));
    QVERIFY(resources.ok());
    ProfileTemplateModel model;
    QVERIFY(model.parseTemplates(":/profiles/templates.ct"));

    // The nameless template and the second "Standard" of MP3 are dropped.
    QCOMPARE(rowNames(model), (QStringList{"MP3", "Kinds"}));
    // A plain index is enough here, since nothing changes the model's rows after parsing.
    const QModelIndex mp3 = model.index(0, 0);
    QCOMPARE(rowNames(model, mp3), (QStringList{"Standard", "Voice"}));
    QCOMPARE(model.columnCount(), 1);
    // The tree has two levels, devices and templates. A template row has no children, and a
    // position beyond the rows or columns gives an invalid index.
    QCOMPARE(model.rowCount(model.index(0, 0, mp3)), 0);
    QVERIFY(!model.index(0, 1).isValid());
    QVERIFY(!model.index(2, 0).isValid());
    QVERIFY(!model.index(0, 0, model.index(0, 0, mp3)).isValid());

    const QModelIndex standard = model.index(0, 0, mp3);
    QCOMPARE(standard.parent(), mp3);
    QCOMPARE(standard.data(ProfileTemplateModel::NameRole).toString(), QString("Standard"));
    // This id has the form built from device and name, "mp3" + "-" + "standard". The id "voice"
    // further down lacks the device part, so that one must come from the template itself.
    QCOMPARE(standard.data(ProfileTemplateModel::TemplateIdRole).toString(),
             QString("mp3-standard"));
    QCOMPARE(standard.data(ProfileTemplateModel::DeviceRole).toString(), QString("MP3"));
    // A template without a "base-template" attribute counts as a base template and gets no
    // foreground colour of its own. The custom one in addReplaceRemove() shows the opposite case.
    QCOMPARE(standard.data(ProfileTemplateModel::IsBaseTemplateRole).toBool(), true);
    QVERIFY(!standard.data(Qt::ForegroundRole).isValid());
    const ConverterTemplate tmpl =
        standard.data(ProfileTemplateModel::TemplateRole).value<ConverterTemplate>();
    // The whole map is compared, so both a lost attribute and an additional one would fail here.
    QCOMPARE(
        tmpl.attributes,
        (Attributes{{"name", "Standard"}, {"device", "MP3"}, {"ext", "mp3"}, {"quality", "kept"}}));
    QCOMPARE(names(tmpl.nodes), (QStringList{"general", "picture"}));
    QCOMPARE(names(tmpl.nodes.at(0).children), (QStringList{"acodec", "ab", "ar", "ac"}));
    // Position 1 is "ab" in the list of names just checked. An option's items keep their file
    // order, which is why item 0 is the one for 96.
    const ConverterTemplateNode ab = tmpl.nodes.at(0).children.at(1);
    QVERIFY(ab.isArg());
    QCOMPARE(ab.type(), QString("list"));
    QCOMPARE(ab.option.valueList.size(), 4);
    QCOMPARE(ab.option.valueList.at(0), (Attributes{{"value", "96"}, {"display", "96 kbps"}}));
    QVERIFY(!tmpl.nodes.at(0).isArg());
    QCOMPARE(tmpl.nodes.at(0).type(), QString("tab"));

    QCOMPARE(model.index(1, 0, mp3).data(ProfileTemplateModel::TemplateIdRole).toString(),
             QString("voice"));
    // Compared as a set because only the membership matters. Exactly three ids also means that the
    // dropped templates left none behind.
    QCOMPARE(QSet<QString>(model.idIndex.keyBegin(), model.idIndex.keyEnd()),
             (QSet<QString>{"mp3-standard", "voice", "kinds-every kind"}));
    // The map holds persistent indexes. The conversion is needed because QCOMPARE wants both sides
    // to have the same type.
    QCOMPARE(QModelIndex(model.idIndex.value("voice")), model.index(1, 0, mp3));

    // Device rows: the name, its picture when the resources have one.
    QCOMPARE(mp3.data(ProfileTemplateModel::DeviceRole).toString(), QString("MP3"));
    // The role answers for both devices, but only MP3 has a picture. The other row gives a null
    // pixmap.
    QVERIFY(!mp3.data(Qt::DecorationRole).value<QPixmap>().isNull());
    QVERIFY(model.index(1, 0).data(Qt::DecorationRole).value<QPixmap>().isNull());
    QVERIFY(!mp3.data(ProfileTemplateModel::TemplateRole).isValid());

    // The template with every kind: the empty container is gone, an option's other
    // child elements are skipped, its "node" children are its sub-nodes.
    const ConverterTemplate kinds = model.index(0, 0, model.index(1, 0))
                                        .data(ProfileTemplateModel::TemplateRole)
                                        .value<ConverterTemplate>();
    // "f" stands at the top level next to the containers, so a template's node list may mix
    // options and containers.
    QCOMPARE(names(kinds.nodes), (QStringList{"f", "main", "extra"}));
    QCOMPARE(kinds.nodes.at(0).option.value(), QString("null"));
    // The pointer leads into the local copy "kinds", which therefore must outlive it.
    const ConverterTemplateNode* sw = findOption(kinds.nodes, "sw");
    QVERIFY(sw);
    QCOMPARE(names(sw->option.nodes), (QStringList{"yes", "no"}));
    // The skipped child elements must not turn up as list items either.
    QVERIFY(sw->option.valueList.isEmpty());
    QCOMPARE(sw->type(), QString("bool"));
}

void TestProfileTemplateModel::mergesDescriptions_data()
{
    // "args" says whether the option descriptions are among the resources, and "items" is the
    // expected length of the option's value list. Running the same option with and without
    // descriptions shows which part comes from where.
    QTest::addColumn<bool>("args");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("option");
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<int>("items");
    QTest::addColumn<QStringList>("subNodes");

    const Attributes abOwn{
        {"type", "list"}, {"display", "Bit rate"}, {"default", "192"}, {"postfix", "K"}};
    // The description adds nothing but the category here. Type, caption, default and postfix are
    // the template's own and must come through unchanged.
    Attributes abMerged = abOwn;
    abMerged.insert("category", "audio");
    QTest::newRow("own attributes, a category added") << true << "MP3"
                                                      << "ab" << abMerged << 4 << QStringList();
    QTest::newRow("own attributes, no descriptions") << false << "MP3"
                                                     << "ab" << abOwn << 4 << QStringList();
    QTest::newRow("own items stay") << true << "MP3"
                                    << "ac"
                                    << Attributes{{"type", "list"},
                                                  {"display", "Channels"},
                                                  {"default", "2"},
                                                  {"category", "audio"}}
                                    << 2 << QStringList();
    QTest::newRow("own postfix wins")
        << true << "Kinds"
        << "minrate"
        << Attributes{{"type", "int"},  {"display", "Minimum rate"}, {"min", "8"},
                      {"postfix", "k"}, {"default", "64"},           {"category", "video"}}
        << 0 << QStringList();
    QTest::newRow("postfix from the description") << true << "Kinds"
                                                  << "bufsize"
                                                  << Attributes{{"type", "int"},
                                                                {"display", "Buffer"},
                                                                {"default", "512"},
                                                                {"postfix", "k"},
                                                                {"category", "video"}}
                                                  << 0 << QStringList();
    // The "ac" of Kinds brings nothing but its type, unlike the "ac" of MP3. The caption
    // "Described channels" differs from MP3's "Channels", so it shows that the text was taken from
    // the description.
    QTest::newRow("items, caption and default from the description")
        << true << "Kinds"
        << "ac"
        << Attributes{{"type", "list"},
                      {"display", "Described channels"},
                      {"default", "2"},
                      {"category", "audio"}}
        << 2 << QStringList();
    QTest::newRow("no description: a bare list")
        << false << "Kinds"
        << "ac" << Attributes{{"type", "list"}} << 0 << QStringList();
    // The sub-node "yes" is merged in as well. The type and caption are the same in the next row
    // without descriptions, so those two belong to the template.
    QTest::newRow("sub-nodes from the description")
        << true << "Kinds"
        << "pass" << Attributes{{"type", "bool"}, {"display", "Two pass"}} << 0
        << QStringList{"yes"};
    QTest::newRow("no description: no sub-nodes")
        << false << "Kinds"
        << "pass" << Attributes{{"type", "bool"}, {"display", "Two pass"}} << 0 << QStringList();
}

void TestProfileTemplateModel::mergesDescriptions()
{
    QFETCH(bool, args);
    QFETCH(QString, device);
    QFETCH(QString, option);
    QFETCH(Attributes, attributes);
    QFETCH(int, items);
    QFETCH(QStringList, subNodes);

    testkit::ScopedResources resources(testkit::fixtureTemplates(args));
    QVERIFY(resources.ok());
    ProfileTemplateModel model;
    // Checked before parsing: the descriptions are loaded by the constructor, not by
    // parseTemplates().
    QCOMPARE(model.argsInfo.args.isEmpty(), !args);
    QVERIFY(model.parseTemplates(":/profiles/templates.ct"));

    const QStringList lstDevices = rowNames(model);
    // Takes the first template of the device. For an unknown device indexOf() gives -1 and the
    // inner index is invalid, so the outer one is a device row, which has no template, and the
    // search below finds nothing.
    const QModelIndex indx = model.index(0, 0, model.index(int(lstDevices.indexOf(device)), 0));
    const ConverterTemplate tmpl =
        indx.data(ProfileTemplateModel::TemplateRole).value<ConverterTemplate>();
    const ConverterTemplateNode* node = findOption(tmpl.nodes, option);
    QVERIFY(node);
    // Equality of the whole map also proves that nothing else was merged into the option.
    QCOMPARE(node->option.attributes, attributes);
    QCOMPARE(node->option.valueList.size(), items);
    QCOMPARE(names(node->option.nodes), subNodes);
}

void TestProfileTemplateModel::badFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("templates"); // "device/name" in order

    QTest::newRow("missing") << ":/profiles/no-such.ct" << false << QStringList();
    QTest::newRow("not XML") << ":/profiles/notxml.ct" << false << QStringList();
    QTest::newRow("another root") << ":/profiles/wrongroot.ct" << false << QStringList();
    // The result is false although "Kept" stays in the model. A failed parse therefore does not
    // mean an unchanged model: what was read before the error remains.
    QTest::newRow("an XML error after a template")
        << ":/profiles/broken.ct" << false << QStringList{"Broken/Kept"};
}

void TestProfileTemplateModel::badFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, result);
    QFETCH(QStringList, templates);

    testkit::ScopedResources resources(testkit::templateResources({"brokentemplates"}));
    QVERIFY(resources.ok());
    ProfileTemplateModel model;
    QCOMPARE(model.parseTemplates(path), result);
    // Flattens the tree to texts such as "Broken/Kept". A device row without templates would add
    // nothing to this list.
    QStringList lstFound;
    for (int device = 0; device < model.rowCount(); ++device)
        for (const QString& name : rowNames(model, model.index(device, 0)))
            lstFound << model.index(device, 0).data().toString() + "/" + name;
    QCOMPARE(lstFound, templates);
}

void TestProfileTemplateModel::addReplaceRemove()
{
    ProfileTemplateModel model;
    // The spies are attached before the first call, so the counts below cover all that happens to
    // the model.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    ConverterTemplate nameless = makeTemplate({{"device", "MP3"}});
    // Even with replacing allowed, a template without a name and a null pointer are refused. The
    // row count shows that not even the device row is created for them.
    QVERIFY(!model.addTemplate(&nameless, true).isValid());
    QVERIFY(!model.addTemplate(nullptr, true).isValid());
    QCOMPARE(model.rowCount(), 0);

    // The first template of a device appends the device row, then its own.
    ConverterTemplate a = makeTemplate({{"name", "A"}, {"device", "MP3"}});
    const QModelIndex rowA = model.addTemplate(&a, false);
    QCOMPARE(rowA, model.index(0, 0, model.index(0, 0)));
    // Two separate insertions are reported: first the device row under the invalid root index,
    // then the template row under the device row.
    QCOMPARE(inserted.size(), 2);
    QVERIFY(!inserted.at(0).at(0).value<QModelIndex>().isValid());
    QCOMPARE(inserted.at(1).at(0).value<QModelIndex>(), model.index(0, 0));

    // Same device and name: dropped, or replacing in its row.
    ConverterTemplate a2 = makeTemplate({{"name", "A"}, {"device", "MP3"}, {"ext", "mp2"}});
    QVERIFY(!model.addTemplate(&a2, false).isValid());
    QCOMPARE(model.rowCount(model.index(0, 0)), 1);
    // Replacing gives back the same index and one change signal. The refused call before it
    // reported no change, as the count of 1 shows.
    QCOMPARE(model.addTemplate(&a2, true), rowA);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rowA.data(ProfileTemplateModel::TemplateRole).value<ConverterTemplate>(), a2);

    // Another device with a template of the same name; a custom one drawn blue.
    ConverterTemplate b =
        makeTemplate({{"name", "A"}, {"device", "AAC"}, {"base-template", "mp3-a"}});
    // A name has to be unique within its device only. The new device is appended, so it gets row
    // 1.
    const QModelIndex rowB = model.addTemplate(&b, false);
    QCOMPARE(rowB.parent(), model.index(1, 0));
    QCOMPARE(rowB.data(ProfileTemplateModel::IsBaseTemplateRole).toBool(), false);
    QCOMPARE(rowB.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));

    // A second template with an id already there takes the id's entry.
    ConverterTemplate c = makeTemplate({{"name", "C"}, {"device", "MP3"}, {"id", "mp3-a"}});
    // Has to be set up before the call that prints the message. The test also fails if the
    // expected message never comes.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("not unique index.*mp3-a"));
    const QModelIndex rowC = model.addTemplate(&c, false);
    QCOMPARE(rowC.row(), 1);
    // A is still in row 0, but looking up the id now leads to C in row 1.
    QCOMPARE(QModelIndex(model.idIndex.value("mp3-a")), rowC);

    // Removing template rows keeps the device row and drops their ids.
    QVERIFY(!model.removeRows(0, 1));
    // The range reaches past the two rows, so the whole call is refused and nothing is removed in
    // part.
    QVERIFY(!model.removeRows(1, 5, model.index(0, 0)));
    QVERIFY(model.removeRows(0, 2, model.index(0, 0)));
    // Both rows go in one removal, so views get a single signal.
    QCOMPARE(removed.size(), 1);
    QCOMPARE(rowNames(model), (QStringList{"MP3", "AAC"}));
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    // The two removed rows shared the single entry "mp3-a". The entry of the other device is
    // untouched and still leads to its row.
    QCOMPARE(model.idIndex.keys(), QStringList{"aac-a"});
    QCOMPARE(QModelIndex(model.idIndex.value("aac-a")), model.index(0, 0, model.index(1, 0)));
}

void TestProfileTemplateModel::renameBySetData()
{
    ProfileTemplateModel model;
    // A brings its own id, which does not depend on its name. This is why the rename below leaves
    // the id entry as it is.
    ConverterTemplate a = makeTemplate({{"name", "A"}, {"device", "MP3"}, {"id", "custom-mp3-1"}});
    ConverterTemplate b = makeTemplate({{"name", "B"}, {"device", "MP3"}});
    // Kept as a persistent index so that it can be compared directly with the values of idIndex,
    // which have that type.
    const QPersistentModelIndex rowA = model.addTemplate(&a, false);
    model.addTemplate(&b, false);

    ConverterTemplate renamed = a;
    renamed.attributes.insert("name", "Loud");
    QVERIFY(model.setData(rowA, QVariant::fromValue(renamed), ProfileTemplateModel::TemplateRole));
    // The renamed template stays in its row; the rows are not sorted by name.
    QCOMPARE(rowNames(model, model.index(0, 0)), (QStringList{"Loud", "B"}));
    QCOMPARE(model.idIndex.value("custom-mp3-1"), rowA);

    // Refused: another template's name, another device, another role, a device row.
    ConverterTemplate taken = a;
    taken.attributes.insert("name", "B");
    QVERIFY(!model.setData(rowA, QVariant::fromValue(taken), ProfileTemplateModel::TemplateRole));
    // Starts from the renamed template, so that the device is the only thing that differs and can
    // be the reason for the refusal.
    ConverterTemplate moved = renamed;
    moved.attributes.insert("device", "AAC");
    QVERIFY(!model.setData(rowA, QVariant::fromValue(moved), ProfileTemplateModel::TemplateRole));
    QVERIFY(!model.setData(rowA, QVariant::fromValue(renamed), ProfileTemplateModel::NameRole));
    // The same value was accepted for a template row above; on a device row it is refused.
    QVERIFY(!model.setData(model.index(0, 0), QVariant::fromValue(renamed),
                           ProfileTemplateModel::TemplateRole));
    QCOMPARE(rowNames(model, model.index(0, 0)), (QStringList{"Loud", "B"}));
}

void TestProfileTemplateModel::templateId_data()
{
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<QString>("id");
    // Device and name are lowercased and joined with "-", and a space stays: "MP3" and "Best
    // Quality" give "mp3-best quality". With neither of them only the "-" remains.
    QTest::newRow("device and name")
        << Attributes{{"name", "Best Quality"}, {"device", "MP3"}} << "mp3-best quality";
    QTest::newRow("its own id") << Attributes{{"name", "X"}, {"device", "MP3"}, {"id", "Mine"}}
                                << "Mine";
    // An id attribute that is present wins even when it is empty; there is no return to device and
    // name. An id of its own is not lowercased either, as "Mine" shows.
    QTest::newRow("an empty id") << Attributes{{"name", "X"}, {"device", "MP3"}, {"id", ""}} << "";
    QTest::newRow("nothing") << Attributes() << "-";
}

void TestProfileTemplateModel::templateId()
{
    QFETCH(Attributes, attributes);
    QFETCH(QString, id);
    QCOMPARE(makeTemplate(attributes).id(), id);
}

void TestProfileTemplateModel::addArg()
{
    ConverterTemplate tmpl;
    ConverterTemplateNode group;
    group.name = "ab";
    // With this attribute the node counts as a container, as isArg() confirms further down.
    group.attributes.insert("node", "");
    tmpl.nodes << group;

    ConverterArg nameless;
    nameless.setValue("x");
    // An option without a name is ignored, so the list keeps its one node.
    tmpl.addArg(nameless);
    QCOMPARE(tmpl.nodes.size(), 1);

    ConverterArg ab;
    ab.name = "ab";
    ab.setValue("128K");
    ConverterArg ar;
    ar.name = "ar";
    ar.setValue("44100");
    tmpl.addArg(ab);
    tmpl.addArg(ar);
    // A container of the same name is not an option: the option comes after it.
    QCOMPARE(names(tmpl.nodes), (QStringList{"ab", "ab", "ar"}));
    QVERIFY(!tmpl.nodes.at(0).isArg());
    // The new node carries the option alone. It takes over neither the attributes nor the children
    // of the container that has its name.
    QCOMPARE(tmpl.nodes.at(1).option, ab);
    QVERIFY(tmpl.nodes.at(1).attributes.isEmpty());
    QVERIFY(tmpl.nodes.at(1).children.isEmpty());

    // A later option of the same name replaces it in place.
    ab.setValue("320K");
    tmpl.addArg(ab);
    // Same length and same order as before: the value changes from "128K" to "320K" in position 1,
    // and the container in front is passed over again.
    QCOMPARE(names(tmpl.nodes), (QStringList{"ab", "ab", "ar"}));
    QCOMPARE(tmpl.nodes.at(1).option.value(), QString("320K"));

    ConverterArg copied;
    copied.copy(ab);
    QCOMPARE(copied, ab);
    // Without a "type" attribute the type reads as an empty string.
    QCOMPARE(copied.type(), QString());
}

void TestProfileTemplateModel::saveToXMLAttributes_data()
{
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<QStringList>("stored"); // name=value in order

    // An option that is on is stored as an empty "value" attribute, and one that is off as nothing
    // at all. The type is left out in both cases.
    QTest::newRow("on/off, on") << Attributes{{"type", "bool"}, {"value", "yes"}}
                                << QStringList{"value="};
    QTest::newRow("on/off, off") << Attributes{{"type", "bool"}, {"value", "no"}} << QStringList();
    // Other types are written in full. The attributes come in the key order of the map, so "type"
    // precedes "value" whatever the order in the braces.
    QTest::newRow("list") << Attributes{{"value", "128K"}, {"type", "list"}}
                          << QStringList{"type=list", "value=128K"};
    // Without the type "bool" a "yes" is ordinary text and is written as it is.
    QTest::newRow("no type, in key order")
        << Attributes{{"value", "x"}, {"a", "yes"}} << QStringList{"a=yes", "value=x"};
    QTest::newRow("nothing") << Attributes() << QStringList();
}

void TestProfileTemplateModel::saveToXMLAttributes()
{
    QFETCH(Attributes, attributes);
    QFETCH(QStringList, stored);

    ConverterArg arg;
    arg.name = "opt";
    arg.attributes = attributes;
    QXmlStreamAttributes lstAttributes;
    // An attribute that is already there must survive, in front: the option appends to the list
    // and does not replace it.
    lstAttributes.append("kept", "1");
    arg.saveToXMLAttributes(lstAttributes);
    QStringList lstStored;
    for (const QXmlStreamAttribute& attribute : lstAttributes)
        lstStored << attribute.qualifiedName().toString() + "=" + attribute.value().toString();
    QCOMPARE(lstStored, QStringList{"kept=1"} + stored);
}

// The macro supplies the program's entry point. The .moc include after it is needed because the
// Q_OBJECT class is defined in this source file.
SONQUILL_TEST_GUI_MAIN(TestProfileTemplateModel)
#include "tst_profiletemplatemodel.moc"
