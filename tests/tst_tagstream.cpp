// The stream TagLib writes tags through: its moves of a file's bytes (a larger or smaller tag
// in front of the audio, a block taken out) leave what TagLib's own stream would, also across
// the blocks a move goes by; a stream opened for reading writes nothing, and says so.
#include "tagstream.h"
#include "testkit.h"

#include <QCoreApplication>

#include <cerrno>

class TestTagStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moves_data();
    void moves();
    void readOnly();
};

namespace {

// A file's bytes that tell every place apart.
QByteArray patterned(int nSize)
{
    QByteArray bytes(nSize, '\0');
    for (int at = 0; at < nSize; ++at)
        bytes[at] = char((at * 7 + at / 251) & 0xff);
    return bytes;
}

} // namespace

void TestTagStream::moves_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("call"); // "insert" or "remove"
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length"); // inserted bytes, or removed ones
    QTest::addColumn<int>("replace");

    const int large = (3 << 20) + 123; // past three blocks of a move
    QTest::newRow("a larger tag at the start") << large << "insert" << 0 << 4096 << 1000;
    QTest::newRow("a new tag at the start") << large << "insert" << 0 << 17 << 0;
    QTest::newRow("a smaller tag at the start") << large << "insert" << 0 << 100 << 70000;
    QTest::newRow("the same size in the middle") << large << "insert" << 1 << 10 << 10;
    QTest::newRow("appended at the end") << large << "insert" << large << 5000 << 0;
    QTest::newRow("a block taken out") << large << "remove" << (1 << 20) << (1 << 20) + 1 << 0;
    QTest::newRow("a block to the end taken out") << large << "remove" << 10 << large << 0;
    QTest::newRow("a small file") << 100 << "insert" << 50 << 3 << 1;
}

void TestTagStream::moves()
{
    QFETCH(int, size);
    QFETCH(QString, call);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, replace);

    const QString path = testkit::scratchPath("moved.bin");
    QByteArray expected = patterned(size);
    QVERIFY(testkit::writeFile(path, expected));
    const QByteArray data(length, 'T');
    {
        TagStream stream(path, true);
        QVERIFY(stream.isOpen());
        if (call == "insert") {
            stream.insert(TagLib::ByteVector(data.constData(), unsigned(length)), unsigned(start),
                          unsigned(replace));
            expected.replace(start, replace, data);
        } else {
            stream.removeBlock(unsigned(start), unsigned(length));
            expected.remove(start, length);
        }
        QCOMPARE(stream.length(), long(expected.size()));
        QCOMPARE(stream.error(), 0);
        QVERIFY(stream.changed());
        QVERIFY(stream.close());
    }
    QVERIFY(testkit::readFile(path) == expected);
}

void TestTagStream::readOnly()
{
    const QString path = testkit::scratchPath("read only.bin");
    const QByteArray bytes = patterned(5000);
    QVERIFY(testkit::writeFile(path, bytes));
    TagStream stream(path, false);
    QVERIFY(stream.readOnly());
    stream.seek(-100, TagLib::IOStream::End);
    QCOMPARE(stream.tell(), 4900L);
    // Never past the end, whatever is asked for.
    const TagLib::ByteVector tail = stream.readBlock(1 << 30);
    QCOMPARE(QByteArray(tail.data(), int(tail.size())), bytes.right(100));
    QCOMPARE(stream.error(), 0);
    stream.writeBlock("x");
    stream.insert("y", 0, 0);
    QCOMPARE(stream.error(), EBADF);
    QVERIFY(!stream.changed());
    QVERIFY(!stream.close());
    QCOMPARE(testkit::readFile(path), bytes);
}

SONQUILL_TEST_CORE_MAIN(TestTagStream)
#include "tst_tagstream.moc"
