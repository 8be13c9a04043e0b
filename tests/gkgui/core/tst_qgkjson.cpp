/*
 * Tests the JSON file helpers: text and binary loading, saving that replaces the whole file or
 * keeps it owner-only, the order in which a loader falls back between a binary twin, a ".dat" file
 * and the text file, and conversions to and from bytes and string lists. QtTest calls init before
 * each test function, and before each data row of a data-driven one, and calls cleanup after it,
 * so every row works in a fresh temporary folder reached through path() and filled by
 * createFiles(). Many rows use a null QByteArray for "no file" and an empty but non-null one for
 * "empty file". Error out-parameters start at Untouched, which shows whether a loader wrote them.
 * Many tests end by listing the whole folder, which shows that a save left no stray temporary file
 * behind.
 */
#include "gkfilesizecap.h"
#include "gktestfiles.h"
#include "qgkjson.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonParseError>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

// Relative file name -> content; a null QByteArray leaves the file out.
typedef QMap<QString, QByteArray> FileMap;
// Registers FileMap with the meta-type system, which addColumn<FileMap> and QFETCH need before
// fallbackOrder_data can use it as a column.
Q_DECLARE_METATYPE(FileMap)

namespace {

// Stands for "the error variable was not written".
const int Untouched = -1;

// Small objects that differ only in their number, so a test can see which file a loader read:
// fallbackOrder puts 1 in the binary twin, 2 in the text file and 3 in the ".dat" file.
QJsonObject objectWith(int a)
{
    return QJsonObject{{QStringLiteral("a"), a}};
}

QJsonObject richObject()
{
    // Holds a non-ASCII string, an integer, a double, a bool, a null, a mixed array and a nested
    // empty array, so a round trip that dropped or changed any value type would fail the
    // comparison.
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("相机 1")},
        {QStringLiteral("count"), 42},
        {QStringLiteral("ratio"), 0.5},
        {QStringLiteral("on"), true},
        {QStringLiteral("none"), QJsonValue()},
        {QStringLiteral("list"), QJsonArray{1, QStringLiteral("two"), QJsonObject{{QStringLiteral("x"), 3}}}},
        {QStringLiteral("nested"), QJsonObject{{QStringLiteral("deep"), QJsonArray{}}}},
    };
}

QByteArray textForm(const QJsonObject& obj)
{
    // The tests compare saved files byte for byte against this, so SaveJsonFile and
    // SaveOwnerOnlyJsonFile must write exactly Qt's indented form.
    return QJsonDocument(obj).toJson(QJsonDocument::Indented);
}

// The binary form as the writer produces it, so the tests need no second
// use of Qt's deprecated binary API.
QByteArray binaryForm(const QJsonObject& obj)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("form.bin"));
    // An empty result means the writer failed; failedWriteKeepsPreviousFile checks for it, and the
    // scratch folder is removed when the function returns, after the bytes are read.
    if (!SaveBinaryJsonFile(path, obj))
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Every file and folder under root, relative to it, sorted.
QStringList listTree(const QString& root)
{
    QStringList entries;
    // Hidden makes dot-prefixed leftovers such as temporary save files show up, NoDotAndDotDot
    // drops "." and "..", and Subdirectories lists folders as entries too, which binaryWriterName
    // relies on.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    // Sorting makes the comparison independent of the order in which the file system yields
    // entries.
    entries.sort();
    return entries;
}

} // namespace

class tst_QGkJson : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadJsonFile_data();
    void loadJsonFile();
    void saveJsonFileReplacesWholeContent();
    void saveOwnerOnly_data();
    void saveOwnerOnly();
    void saveOwnerOnlyRefusesReadOnlyFile_data();
    void saveOwnerOnlyRefusesReadOnlyFile();
    void createOwnerOnlyFile();
    void saveToUnreachablePathFails_data();
    void saveToUnreachablePathFails();
    void failedWriteKeepsPreviousFile_data();
    void failedWriteKeepsPreviousFile();

    void loadBinaryJsonFile_data();
    void loadBinaryJsonFile();
    void binaryWriterName_data();
    void binaryWriterName();
    void binaryReaderName_data();
    void binaryReaderName();
    void fallbackOrder_data();
    void fallbackOrder();

    void bytesToJson_data();
    void bytesToJson();
    void stringListConversions();

private:
    // Valid only between init and cleanup, while m_dir exists.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    void createFiles(const FileMap& files);

    // Owned by the test object; created in init and deleted in cleanup for each test function or
    // data row.
    QTemporaryDir* m_dir = nullptr;
};

void tst_QGkJson::init()
{
    m_dir = new QTemporaryDir;
    // Without a usable folder every later path would be wrong, so the test stops here.
    QVERIFY(m_dir->isValid());
}

void tst_QGkJson::cleanup()
{
    // Deleting the QTemporaryDir removes the folder and everything the test wrote into it.
    delete m_dir;
    m_dir = nullptr;
}

void tst_QGkJson::createFiles(const FileMap& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // An empty but non-null value is still written, which gives an empty file.
        if (it.value().isNull())
            continue;
        const QString filePath = path(it.key());
        // Keys may contain folders, such as "a.json/x.json", so the parent folder is made first.
        QVERIFY(QDir().mkpath(QFileInfo(filePath).path()));
        QVERIFY(GkWriteFile(filePath, it.value()));
    }
}

void tst_QGkJson::loadJsonFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<int>("expectedError");

    QTest::newRow("object") << textForm(richObject()) << richObject() << int(QJsonParseError::NoError);
    QTest::newRow("compact object") << QByteArray("{\"a\":1}") << objectWith(1) << int(QJsonParseError::NoError);
    QTest::newRow("CRLF line ends") << QByteArray("{\r\n\"a\": 1\r\n}\r\n") << objectWith(1)
                                    << int(QJsonParseError::NoError);
    QTest::newRow("empty object") << QByteArray("{}") << QJsonObject() << int(QJsonParseError::NoError);
    // Valid JSON whose top level is not an object loads as an empty object and still reports
    // NoError.
    QTest::newRow("array top level") << QByteArray("[{\"a\": 1}]") << QJsonObject()
                                     << int(QJsonParseError::NoError);
    QTest::newRow("missing separator") << QByteArray("{ \"a\" 1 }") << QJsonObject()
                                       << int(QJsonParseError::MissingNameSeparator);
    QTest::newRow("cut short") << QByteArray("{\"a\": 1") << QJsonObject()
                               << int(QJsonParseError::TerminationByNumber);
    QTest::newRow("empty file") << QByteArray("") << QJsonObject() << int(QJsonParseError::IllegalValue);
    // With a null content nothing is written; the error must stay Untouched, so a file that cannot
    // be opened does not write the error variable.
    QTest::newRow("missing file") << QByteArray() << QJsonObject() << Untouched;
}

void tst_QGkJson::loadJsonFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QJsonObject, expected);
    QFETCH(int, expectedError);

    const QString file = path(QStringLiteral("state.json"));
    // Only a null content skips the write; QByteArray("") makes an empty file.
    if (!content.isNull())
        QVERIFY(GkWriteFile(file, content));

    int error = Untouched;
    QCOMPARE(LoadJsonFile(file, &error), expected);
    QCOMPARE(error, expectedError);
    // The call without an error pointer must give the same object as the call with one.
    QCOMPARE(LoadJsonFile(file), expected);
}

void tst_QGkJson::saveJsonFileReplacesWholeContent()
{
    const QString file = path(QStringLiteral("uiedit.json"));
    QVERIFY(SaveJsonFile(file, richObject()));
    QCOMPARE(GkReadFile(file), textForm(richObject()));

    // A much shorter object must not leave a tail of the longer one behind.
    QVERIFY(SaveJsonFile(file, objectWith(7)));
    QCOMPARE(GkReadFile(file), textForm(objectWith(7)));
    QCOMPARE(LoadJsonFile(file), objectWith(7));
    // The folder holds only the target, so no temporary or backup file was left beside it.
    QCOMPARE(listTree(m_dir->path()), QStringList{QStringLiteral("uiedit.json")});
}

void tst_QGkJson::saveOwnerOnly_data()
{
    // A negative value means that no file exists before the save.
    QTest::addColumn<int>("before"); // permissions of an existing file; -1: none

    QTest::newRow("new file") << -1;
    QTest::newRow("readable by all") << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                            | QFile::ReadOther);
    QTest::newRow("writable by all") << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                            | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther);
}

void tst_QGkJson::saveOwnerOnly()
{
    QFETCH(int, before);

    const QString file = path(QStringLiteral("uiedit.json"));
    if (before >= 0) {
        QVERIFY(GkWriteFile(file, textForm(objectWith(1))));
        QVERIFY(QFile::setPermissions(file, QFile::Permissions(before)));
    }
    QVERIFY(SaveOwnerOnlyJsonFile(file, richObject()));
    QCOMPARE(GkReadFile(file), textForm(richObject()));
    // ReadUser and WriteUser depend on who runs the test, so they are masked out; what is left
    // must be exactly the owner's read and write bits, so the "writable by all" row loses every
    // group and other bit.
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(listTree(m_dir->path()), QStringList{QStringLiteral("uiedit.json")});

    // A save that cannot be made leaves nothing behind, and says why.
    QString reason;
    QVERIFY(!SaveOwnerOnlyJsonFile(path(QStringLiteral("missing/uiedit.json")), richObject(), &reason));
    // The reason carries the system's error text for a missing folder.
    QCOMPARE(reason, QStringLiteral("No such file or directory"));
    QCOMPARE(listTree(m_dir->path()), QStringList{QStringLiteral("uiedit.json")});
}

void tst_QGkJson::saveOwnerOnlyRefusesReadOnlyFile_data()
{
    QTest::addColumn<int>("before");

    QTest::newRow("read-only for all") << int(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // The group may write, but the owner may not, and that is enough for the save to refuse.
    QTest::newRow("read-only for the owner, writable by the group")
        << int(QFile::ReadOwner | QFile::ReadGroup | QFile::WriteGroup);
}

// A file its owner made read-only is neither replaced nor made writable,
// whoever runs the save (root may write any file), and the save says why.
void tst_QGkJson::saveOwnerOnlyRefusesReadOnlyFile()
{
    QFETCH(int, before);

    const QString file = path(QStringLiteral("uiedit.json"));
    QVERIFY(GkWriteFile(file, textForm(objectWith(1))));
    QVERIFY(QFile::setPermissions(file, QFile::Permissions(before)));
    // The permissions are read back as the file system stored them, so that the check after the
    // refused save can compare them exactly.
    const QFile::Permissions permissions = QFile::permissions(file);

    QString reason;
    QVERIFY(!SaveOwnerOnlyJsonFile(file, richObject(), &reason));
    QCOMPARE(reason, QLatin1String(GK_JSON_READ_ONLY_FILE));
    QCOMPARE(GkReadFile(file), textForm(objectWith(1)));
    QCOMPARE(QFile::permissions(file), permissions);
    QCOMPARE(listTree(m_dir->path()), QStringList{QStringLiteral("uiedit.json")});
}

void tst_QGkJson::createOwnerOnlyFile()
{
    const QString file = path(QStringLiteral("users.db"));
    QVERIFY(CreateOwnerOnlyFile(file));
    // A new file is created empty, with only the owner's read and write bits.
    QCOMPARE(GkReadFile(file), QByteArray());
    QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);

    // An existing file keeps its content and its permissions.
    const QString existing = path(QStringLiteral("kept.db"));
    QVERIFY(GkWriteFile(existing, "content"));
    const QFile::Permissions permissions = QFile::permissions(existing);
    QVERIFY(CreateOwnerOnlyFile(existing));
    QCOMPARE(GkReadFile(existing), QByteArray("content"));
    QCOMPARE(QFile::permissions(existing), permissions);

    // Creation fails when the parent folder is missing; mkpath is not called for it.
    QVERIFY(!CreateOwnerOnlyFile(path(QStringLiteral("missing/users.db"))));
}

void tst_QGkJson::saveToUnreachablePathFails_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("target");

    // A path through a regular file cannot be written even by root.
    QTest::newRow("text, missing folder") << false << QStringLiteral("missing/state.json");
    // "plain.txt" is made as a regular file by the test itself, so a path through it can never be
    // a folder.
    QTest::newRow("text, parent is a file") << false << QStringLiteral("plain.txt/state.json");
    QTest::newRow("binary, missing folder") << true << QStringLiteral("missing/update.json");
    QTest::newRow("binary, parent is a file") << true << QStringLiteral("plain.txt/update.json");
}

void tst_QGkJson::saveToUnreachablePathFails()
{
    QFETCH(bool, binary);
    QFETCH(QString, target);

    QVERIFY(GkWriteFile(path(QStringLiteral("plain.txt")), "plain"));
    const bool saved = binary ? SaveBinaryJsonFile(path(target), objectWith(1))
                              : SaveJsonFile(path(target), objectWith(1));
    QVERIFY(!saved);
    // Only plain.txt remains, so a failed save leaves no partial or temporary file at the target.
    QCOMPARE(listTree(m_dir->path()), QStringList{QStringLiteral("plain.txt")});
    QCOMPARE(GkReadFile(path(QStringLiteral("plain.txt"))), QByteArray("plain"));
}

void tst_QGkJson::failedWriteKeepsPreviousFile_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<int>("padding");

    // Qt buffers small writes and hands large ones straight to the file;
    // both roads must report the failure.
    QTest::newRow("text, buffered") << false << 4096;
    QTest::newRow("text, past the write buffer") << false << 65536;
    QTest::newRow("binary, buffered") << true << 4096;
    QTest::newRow("binary, past the write buffer") << true << 65536;
}

void tst_QGkJson::failedWriteKeepsPreviousFile()
{
    QFETCH(bool, binary);
    QFETCH(int, padding);

    // The file opens fine but the write runs out of room part-way: the save
    // must say so, and the file must keep its old content, not a torso.
    const QString file = path(binary ? QStringLiteral("update.bin") : QStringLiteral("uiedit.json"));
    // The old content is written before any size cap exists, so it must be whole on disk.
    const QByteArray previous = binary ? binaryForm(objectWith(1)) : textForm(objectWith(1));
    QVERIFY(!previous.isEmpty());
    QVERIFY(GkWriteFile(file, previous));

    QJsonObject large = richObject();
    // The padding string of 'x' characters makes the new form much larger than the old one,
    // whether it is saved as text or as binary.
    large.insert(QStringLiteral("padding"), QString(padding, QLatin1Char('x')));
    const QByteArray largeForm = binary ? binaryForm(large) : textForm(large);
    // The cap is just above the old file's size: for a 15-byte old file it would be 31 bytes, so
    // the old content fits but the new content runs out of room part-way.
    const rlim_t cap = rlim_t(previous.size() + 16);
    // If the new form fitted under the cap the save would succeed and the row would prove nothing.
    QVERIFY(largeForm.size() > qint64(cap));

    bool saved = true;
    QString reason;
    {
        // The inner block ends the limit's lifetime before the checks; the retry at the end
        // depends on the cap no longer applying.
        GkFileSizeCap limit(cap);
        QVERIFY(limit.isActive());
        saved = binary ? SaveBinaryJsonFile(file, large) : SaveJsonFile(file, large, &reason);
    }
    QVERIFY(!saved);
    // Only the text save is given a reason argument here, so only its text is checked.
    if (!binary)
        QCOMPARE(reason, QStringLiteral("File too large"));
    QCOMPARE(GkReadFile(file), previous);
    // Only the original file is listed, so no partly written copy remains beside it.
    QCOMPARE(listTree(m_dir->path()), QStringList{QFileInfo(file).fileName()});

    // Once there is room again the same save goes through.
    QVERIFY(binary ? SaveBinaryJsonFile(file, large) : SaveJsonFile(file, large));
    QCOMPARE(GkReadFile(file), largeForm);
}

void tst_QGkJson::loadBinaryJsonFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QJsonObject>("expected");

    const QByteArray valid = binaryForm(richObject());
    QTest::newRow("valid") << valid << richObject();
    QTest::newRow("empty object") << binaryForm(QJsonObject()) << QJsonObject();
    QTest::newRow("missing file") << QByteArray() << QJsonObject();
    QTest::newRow("empty file") << QByteArray("") << QJsonObject();
    // Each row from here down is damaged or not binary JSON, and all must load as an empty object,
    // since LoadBinaryJsonFile has no error output.
    QTest::newRow("cut short") << valid.left(valid.size() - 8) << QJsonObject();
    QTest::newRow("header only") << valid.left(12) << QJsonObject();
    // Replaces only the first four bytes, the tag that binaryWriterName finds at the start of
    // every binary file.
    QTest::newRow("wrong tag") << QByteArray("xxxx") + valid.mid(4) << QJsonObject();
    QTest::newRow("garbage") << QByteArray(256, '\xa5') << QJsonObject();
    QTest::newRow("JSON text") << textForm(richObject()) << QJsonObject();
}

void tst_QGkJson::loadBinaryJsonFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QJsonObject, expected);

    const QString file = path(QStringLiteral("update.bin"));
    if (!content.isNull())
        QVERIFY(GkWriteFile(file, content));
    QCOMPARE(LoadBinaryJsonFile(file), expected);
}

void tst_QGkJson::binaryWriterName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");

    // The writer rule, as these rows show: a name ending in ".json" has every ".json" replaced by
    // ".bin", folders included, while any other name gets ".bin" appended unless it already ends
    // in ".bin"; the match is case-sensitive.
    QTest::newRow("json ending") << QStringLiteral("a") << QStringLiteral("a/update.json")
                                 << QStringLiteral("a/update.bin");
    QTest::newRow("every .json replaced") << QStringLiteral("a.bin") << QStringLiteral("a.json/x.json")
                                          << QStringLiteral("a.bin/x.bin");
    QTest::newRow("bin ending kept") << QString() << QStringLiteral("x.bin") << QStringLiteral("x.bin");
    QTest::newRow("no ending") << QString() << QStringLiteral("x") << QStringLiteral("x.bin");
    QTest::newRow("upper-case JSON") << QString() << QStringLiteral("state.JSON")
                                     << QStringLiteral("state.JSON.bin");
    QTest::newRow("inner .json, other ending") << QString() << QStringLiteral("a.json.txt")
                                               << QStringLiteral("a.json.txt.bin");
}

void tst_QGkJson::binaryWriterName()
{
    QFETCH(QString, folder);
    QFETCH(QString, given);
    QFETCH(QString, written);

    QStringList expectedTree{written};
    if (!folder.isEmpty()) {
        // listTree also lists folders, so a folder made for the row belongs in the expected
        // listing.
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
        expectedTree.append(folder);
        expectedTree.sort();
    }

    QVERIFY(SaveBinaryJsonFile(path(given), richObject()));
    QCOMPARE(listTree(m_dir->path()), expectedTree);
    // A binary file starts with the "qbjs" tag; checking it shows that the writer did not fall
    // back to text.
    QVERIFY(GkReadFile(path(written)).startsWith("qbjs"));
    QCOMPARE(LoadBinaryJsonFile(path(written)), richObject());
}

void tst_QGkJson::binaryReaderName_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("twin");

    // The reader rule differs from the writer's: every ".json" is replaced wherever it stands, as
    // in "u.json.txt" to "u.bin.txt", and a name without a lower-case ".json" is its own twin.
    QTest::newRow("json ending") << QStringLiteral("update.json") << QStringLiteral("update.bin");
    QTest::newRow("every .json replaced") << QStringLiteral("a.json/x.json") << QStringLiteral("a.bin/x.bin");
    QTest::newRow("no ending test") << QStringLiteral("u.json.txt") << QStringLiteral("u.bin.txt");
    QTest::newRow("own twin") << QStringLiteral("cfg.txt") << QStringLiteral("cfg.txt");
    QTest::newRow("upper-case JSON is its own twin") << QStringLiteral("state.JSON")
                                                     << QStringLiteral("state.JSON");
}

void tst_QGkJson::binaryReaderName()
{
    QFETCH(QString, given);
    QFETCH(QString, twin);

    const QString twinPath = path(twin);
    QVERIFY(QDir().mkpath(QFileInfo(twinPath).path()));
    QVERIFY(QDir().mkpath(QFileInfo(path(given)).path()));
    QVERIFY(GkWriteFile(twinPath, binaryForm(objectWith(1))));
    // Decoys that a wrong rule would find instead.
    QVERIFY(GkWriteFile(path(given) + QStringLiteral(".bin"), binaryForm(objectWith(9))));
    if (given != twin)
        QVERIFY(GkWriteFile(path(given), textForm(objectWith(2))));

    int error = Untouched;
    QCOMPARE(LoadJsonWithFallback(path(given), &error), objectWith(1));
    // Reading the binary twin successfully leaves the error variable unwritten.
    QCOMPARE(error, Untouched);
}

void tst_QGkJson::fallbackOrder_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<FileMap>("files");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<int>("expectedError");

    // The rows give this fallback order: the binary twin, then the given name plus ".dat" read as
    // text, then the given file as text. A step that gives an empty object passes on, and the
    // error is written only when the last text step runs.
    const QString u = QStringLiteral("u.json");
    const QString bin = QStringLiteral("u.bin");
    const QString dat = QStringLiteral("u.json.dat");
    const QByteArray bin1 = binaryForm(objectWith(1));
    const QByteArray text2 = textForm(objectWith(2));
    const QByteArray text3 = textForm(objectWith(3));
    const int ok = QJsonParseError::NoError;

    QTest::newRow("binary first") << u << FileMap{{bin, bin1}, {dat, text3}, {u, text2}}
                                  << objectWith(1) << Untouched;
    QTest::newRow("empty binary passes to dat")
        << u << FileMap{{bin, binaryForm(QJsonObject())}, {dat, text3}, {u, text2}} << objectWith(3)
        << Untouched;
    QTest::newRow("corrupt binary passes to text") << u << FileMap{{bin, QByteArray(64, '\x5a')}, {u, text2}}
                                                   << objectWith(2) << ok;
    QTest::newRow("text in binary slot passes on") << u << FileMap{{bin, text3}, {u, text2}} << objectWith(2)
                                                   << ok;
    QTest::newRow("dat before text") << u << FileMap{{dat, text3}, {u, text2}} << objectWith(3) << Untouched;
    // A ".dat" file holding "{}" loads as empty, so the loader goes on to the text file and
    // reports NoError.
    QTest::newRow("empty dat passes to text") << u << FileMap{{dat, "{}"}, {u, text2}} << objectWith(2) << ok;
    QTest::newRow("binary dat passes to text") << u << FileMap{{dat, bin1}, {u, text2}} << objectWith(2) << ok;
    QTest::newRow("broken text only") << u << FileMap{{u, "{\"a\": 1"}} << QJsonObject()
                                      << int(QJsonParseError::TerminationByNumber);
    QTest::newRow("array text only") << u << FileMap{{u, "[1]"}} << QJsonObject() << ok;
    // With no file at all the result is empty and the error is never written.
    QTest::newRow("none present") << u << FileMap{} << QJsonObject() << Untouched;

    const QString cfg = QStringLiteral("cfg.txt");
    // Here the binary twin is cfg.txt itself; its text does not read as binary, so "cfg.txt.dat"
    // comes next and wins.
    QTest::newRow("own twin as text, dat wins") << cfg << FileMap{{cfg, text2}, {cfg + ".dat", text3}}
                                                << objectWith(3) << Untouched;
    QTest::newRow("own twin as text, text wins") << cfg << FileMap{{cfg, text2}} << objectWith(2) << ok;
}

void tst_QGkJson::fallbackOrder()
{
    QFETCH(QString, given);
    QFETCH(FileMap, files);
    QFETCH(QJsonObject, expected);
    QFETCH(int, expectedError);

    createFiles(files);
    int error = Untouched;
    QCOMPARE(LoadJsonWithFallback(path(given), &error), expected);
    QCOMPARE(error, expectedError);
    QCOMPARE(LoadJsonWithFallback(path(given)), expected);
}

void tst_QGkJson::bytesToJson_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QJsonObject>("expected");

    // JsonToBytes output must parse back to the same object; an array top level, invalid text and
    // empty bytes all give an empty object.
    QTest::newRow("round trip") << JsonToBytes(richObject()) << richObject();
    QTest::newRow("array") << QByteArray("[1, 2]") << QJsonObject();
    QTest::newRow("invalid") << QByteArray("{\"a\" 1}") << QJsonObject();
    QTest::newRow("empty") << QByteArray() << QJsonObject();
}

void tst_QGkJson::bytesToJson()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QJsonObject, expected);

    QCOMPARE(BytesToJson(bytes), expected);
}

void tst_QGkJson::stringListConversions()
{
    // Null strings and duplicates must survive in their positions in both directions.
    const QStringList list{QStringLiteral("b"), QString(), QStringLiteral("a"), QStringLiteral("b")};
    const QJsonArray array = StringListToJsonArray(list);
    QCOMPARE(array, (QJsonArray{QStringLiteral("b"), QString(), QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(JsonArrayToStringList(array), list);

    const QJsonArray mixed{QStringLiteral("x"), 1, true, QJsonValue(), QJsonArray{QStringLiteral("y")},
                           QStringLiteral("z")};
    // Each non-string entry becomes a null QString, so the six inputs give six outputs and "x" and
    // "z" keep their places.
    QCOMPARE(JsonArrayToStringList(mixed),
             (QStringList{QStringLiteral("x"), QString(), QString(), QString(), QString(), QStringLiteral("z")}));
    QVERIFY(JsonArrayToStringList(QJsonArray()).isEmpty());
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_QGkJson)
#include "tst_qgkjson.moc"
