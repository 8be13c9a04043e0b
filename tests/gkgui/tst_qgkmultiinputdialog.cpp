/*
 * Tests QGkMultiInputDialog, a dialog with one caption and one line edit per row, built from a row
 * count. The helpers find the dialog's edits, labels and buttons through child lookup, and the
 * tests treat list index i as row i. DriveNextDialog arms a zero-delay timer before ExecAndGetText
 * is called, so the callback runs inside the dialog's modal loop and plays the user. The tests
 * cover the returned text for OK, Cancel, Escape and out-of-range indexes, and texts that persist
 * across runs. They also cover read-only fields, label setters, validators, fixed widths and the
 * on-screen layout.
 */
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>

#include "qgkmultiinputdialog.h"

namespace {

QList<QLineEdit*> Edits(QWidget* dialog)
{
    // findChildren searches recursively and keeps child order, so the tests rely on row i's edit
    // being at index i.
    return dialog->findChildren<QLineEdit*>();
}

QList<QLabel*> Labels(QWidget* dialog)
{
    return dialog->findChildren<QLabel*>();
}

// Compares text() exactly and returns the first match, or nullptr when no button carries that
// text.
QPushButton* Button(QWidget* dialog, const QString& text)
{
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Acts as the user on the next modal dialog once it runs: types the text
// into the row's field (row -1 types nothing), then ends the dialog with
// "OK", "Cancel" or "Escape". A dialog that cannot be driven is rejected,
// so that a failing test never hangs.
void DriveNextDialog(int row, const QString& text, const QString& end, bool* driven)
{
    *driven = false;
    // A zero timer fires only once an event loop runs, which here is the modal loop of
    // ExecAndGetText. At that point the dialog is the active modal widget. The lambda copies the
    // driven pointer, so the caller's bool must outlive the dialog run.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QGkMultiInputDialog*>(QApplication::activeModalWidget());
        // Without an active modal dialog the callback does nothing, so *driven stays false and the
        // caller's QVERIFY(driven) fails.
        if (!dialog)
            return;
        const QList<QLineEdit*> edits = Edits(dialog);
        if (row >= 0) {
            if (row >= edits.size()) {
                dialog->reject();
                return;
            }
            QTest::keyClicks(edits.at(row), text);
        }
        // QDialog treats Escape as reject, so this row ends the same way a Cancel click does.
        if (end == QLatin1String("Escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (QPushButton* button = Button(dialog, end)) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            dialog->reject();
            return;
        }
        *driven = true;
    });
}

} // namespace

class TestQGkMultiInputDialog : public QObject
{
    Q_OBJECT

private slots:
    void execAndGetText_data();
    void execAndGetText();
    void runAgainKeepsTexts();
    void readOnlyField();
    void labelTexts_data();
    void labelTexts();
    void indexOutsideRowsChangesNothing_data();
    void indexOutsideRowsChangesNothing();
    void validators();
    void fixedWidths();
    void layout();
};

void TestQGkMultiInputDialog::execAndGetText_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("initial");
    QTest::addColumn<int>("typeRow");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("expected");

    const QStringList none;
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("OK gives the typed text") << 3 << none << 1 << "hello" << "OK" << 1 << false << "hello";
    // keyClicks types at the cursor, which SetEditText leaves at the end, so "a" plus "x" gives
    // "ax".
    QTest::newRow("typing appends to the set text") << 3 << abc << 0 << "x" << "OK" << 0 << false << "ax";
    QTest::newRow("OK gives another row's text") << 3 << abc << 0 << "x" << "OK" << 2 << false << "c";
    // An untouched field still yields an empty non-null string on OK, which keeps it apart from
    // the null that a cancel returns.
    QTest::newRow("OK with an empty field: empty, not null") << 2 << none << -1 << "" << "OK" << 0 << false << "";
    QTest::newRow("Cancel gives null") << 2 << abc << 0 << "typed" << "Cancel" << 0 << true << "";
    QTest::newRow("Escape gives null") << 2 << abc << 0 << "typed" << "Escape" << 0 << true << "";
    // With zero rows every index is out of range, so even OK gives a null string.
    QTest::newRow("no rows") << 0 << none << -1 << "" << "OK" << 0 << true << "";
    // Valid indexes run from 0 to rows - 1; 2 on a two-row dialog is already outside and gives
    // null.
    QTest::newRow("index equal to the row count") << 2 << abc << -1 << "" << "OK" << 2 << true << "";
    QTest::newRow("negative index") << 2 << abc << -1 << "" << "OK" << -1 << true << "";
}

void TestQGkMultiInputDialog::execAndGetText()
{
    QFETCH(int, rows);
    QFETCH(QStringList, initial);
    QFETCH(int, typeRow);
    QFETCH(QString, typed);
    QFETCH(QString, end);
    QFETCH(int, index);
    QFETCH(bool, isNull);
    QFETCH(QString, expected);

    QGkMultiInputDialog dialog(rows);
    // One caption and one field per row, and nothing else of those types inside the dialog.
    QCOMPARE(Edits(&dialog).size(), rows);
    QCOMPARE(Labels(&dialog).size(), rows);
    // Only as many initial texts are set as the row has; with "none" the loop does nothing.
    for (int i = 0; i < initial.size(); ++i)
        dialog.SetEditText(i, initial.at(i));

    bool driven = false;
    DriveNextDialog(typeRow, typed, end, &driven);
    // Blocks in the modal loop until the timer's callback clicks or presses Escape.
    const QString text = dialog.ExecAndGetText(index);
    QVERIFY(driven);
    QCOMPARE(text.isNull(), isNull);
    QCOMPARE(text, expected);
}

void TestQGkMultiInputDialog::runAgainKeepsTexts()
{
    QGkMultiInputDialog dialog(2);
    bool driven = false;
    DriveNextDialog(1, QStringLiteral("kept"), QStringLiteral("OK"), &driven);
    QCOMPARE(dialog.ExecAndGetText(1), QStringLiteral("kept"));
    QVERIFY(driven);

    // Cancel with nothing typed must neither return the earlier text nor clear it from the field.
    DriveNextDialog(-1, QString(), QStringLiteral("Cancel"), &driven);
    QVERIFY(dialog.ExecAndGetText(1).isNull());
    QVERIFY(driven);
    QCOMPARE(dialog.GetEditText(1), QStringLiteral("kept"));

    DriveNextDialog(-1, QString(), QStringLiteral("OK"), &driven);
    QCOMPARE(dialog.ExecAndGetText(1), QStringLiteral("kept"));
    QVERIFY(driven);
}

void TestQGkMultiInputDialog::readOnlyField()
{
    QGkMultiInputDialog dialog(2);
    dialog.SetEditText(0, QStringLiteral("fixed"));
    dialog.SetEditReadOnly(0, true);

    bool driven = false;
    // Typing "abc" into the read-only row must leave "fixed" unchanged, while row 1 keeps its
    // default editable state.
    DriveNextDialog(0, QStringLiteral("abc"), QStringLiteral("OK"), &driven);
    QCOMPARE(dialog.ExecAndGetText(0), QStringLiteral("fixed"));
    QVERIFY(driven);
    QVERIFY(!Edits(&dialog).at(1)->isReadOnly());

    dialog.SetEditReadOnly(0, false);
    // Once the flag is cleared, typing appends again: "fixed" + "!" gives "fixed!".
    DriveNextDialog(0, QStringLiteral("!"), QStringLiteral("OK"), &driven);
    QCOMPARE(dialog.ExecAndGetText(0), QStringLiteral("fixed!"));
    QVERIFY(driven);
}

void TestQGkMultiInputDialog::labelTexts_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one text per row") << QStringList{"Name", "Port", "Host"} << QStringList{"Name", "Port", "Host"};
    // SetLabelTexts assigns texts to rows in order and stops at the row count, so "Extra" has no
    // row.
    QTest::newRow("surplus ignored") << QStringList{"Name", "Port", "Host", "Extra"}
                                     << QStringList{"Name", "Port", "Host"};
    // Rows without a text keep the label set earlier by SetLabelText.
    QTest::newRow("fewer texts keep the rest") << QStringList{"Name"} << QStringList{"Name", "old 1", "old 2"};
    QTest::newRow("no texts") << QStringList() << QStringList{"old 0", "old 1", "old 2"};
}

void TestQGkMultiInputDialog::labelTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, expected);

    QGkMultiInputDialog dialog(3);
    for (int i = 0; i < 3; ++i)
        dialog.SetLabelText(i, QStringLiteral("old %1").arg(i));
    dialog.SetLabelTexts(texts);

    QStringList shown;
    for (QLabel* label : Labels(&dialog))
        shown << label->text();
    QCOMPARE(shown, expected);
}

void TestQGkMultiInputDialog::indexOutsideRowsChangesNothing_data()
{
    QTest::addColumn<int>("index");

    QTest::newRow("row count") << 2;
    QTest::newRow("negative") << -1;
}

void TestQGkMultiInputDialog::indexOutsideRowsChangesNothing()
{
    QFETCH(int, index);

    QGkMultiInputDialog dialog(2);
    // Each setter must ignore an index outside 0..rows-1 rather than touch a neighbouring row.
    dialog.SetLabelText(index, QStringLiteral("label"));
    dialog.SetEditText(index, QStringLiteral("text"));
    dialog.SetEditReadOnly(index, true);
    dialog.SetEditValidator(index, QRegExp(QStringLiteral("[0-9]*")));

    QVERIFY(dialog.GetEditText(index).isNull());
    for (QLabel* label : Labels(&dialog))
        QVERIFY(label->text().isEmpty());
    for (QLineEdit* edit : Edits(&dialog)) {
        QVERIFY(edit->text().isEmpty());
        QVERIFY(!edit->isReadOnly());
        QVERIFY(!edit->validator());
    }
    // No validator object may be created for an ignored index, not even one left unattached.
    QVERIFY(dialog.findChildren<QValidator*>().isEmpty());
}

void TestQGkMultiInputDialog::validators()
{
    QGkMultiInputDialog dialog(2);
    QLineEdit* edit = Edits(&dialog).at(0);

    dialog.SetEditValidator(0, QRegExp(QStringLiteral("[0-9]{0,3}")));
    // The pattern allows at most three digits. "1" and "12" are accepted, "12a" is rejected, "123"
    // is accepted and the following "4" and "5" are rejected, which leaves "123".
    QTest::keyClicks(edit, QStringLiteral("12a345"));
    QCOMPARE(dialog.GetEditText(0), QStringLiteral("123"));
    QCOMPARE(Edits(&dialog).at(1)->validator(), nullptr);

    // A second validator replaces the first on the field; both stay children.
    dialog.SetEditValidator(0, QRegExp(QStringLiteral("[a-z]*")));
    // Clearing first means the new pattern is tested from an empty field instead of appending to
    // "123".
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("ab1c"));
    QCOMPARE(dialog.GetEditText(0), QStringLiteral("abc"));
    const QList<QRegExpValidator*> children = dialog.findChildren<QRegExpValidator*>();
    QCOMPARE(children.size(), 2);
    QCOMPARE(edit->validator(), children.last());
    // findChildren keeps creation order, so the first child is the digit validator, which is
    // replaced on the field but not deleted.
    QCOMPARE(children.first()->regExp().pattern(), QStringLiteral("[0-9]{0,3}"));
}

void TestQGkMultiInputDialog::fixedWidths()
{
    QGkMultiInputDialog dialog(3);
    // Equal minimum and maximum widths are what a fixed width means for a QWidget, checked below
    // for every row.
    dialog.SetLabelsFixedWidth(80);
    dialog.SetEditsFixedWidth(150);

    for (QLabel* label : Labels(&dialog)) {
        QCOMPARE(label->minimumWidth(), 80);
        QCOMPARE(label->maximumWidth(), 80);
    }
    for (QLineEdit* edit : Edits(&dialog)) {
        QCOMPARE(edit->minimumWidth(), 150);
        QCOMPARE(edit->maximumWidth(), 150);
    }
}

// Rows top to bottom, each caption before its field, the buttons below at
// the right with OK first.
void TestQGkMultiInputDialog::layout()
{
    QGkMultiInputDialog dialog(3);
    dialog.SetLabelTexts({QStringLiteral("Name"), QStringLiteral("Port"), QStringLiteral("Host")});
    // The 500-pixel width matches the 500-wide strip used below to test that caption and field
    // share a line.
    dialog.resize(500, dialog.sizeHint().height());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const QList<QLabel*> labels = Labels(&dialog);
    const QList<QLineEdit*> edits = Edits(&dialog);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(labels.at(i)->geometry().right() < edits.at(i)->geometry().left());
        // A one-pixel strip across the dialog at the caption's vertical centre must cross the
        // field, so both sit on the same row.
        QVERIFY(edits.at(i)->geometry().intersects(QRect(0, labels.at(i)->geometry().center().y(), 500, 1)));
        if (i > 0)
            QVERIFY(edits.at(i)->geometry().top() > edits.at(i - 1)->geometry().bottom());
    }

    QPushButton* ok = Button(&dialog, QStringLiteral("OK"));
    QPushButton* cancel = Button(&dialog, QStringLiteral("Cancel"));
    QVERIFY(ok);
    QVERIFY(cancel);
    QVERIFY(ok->geometry().top() > edits.last()->geometry().bottom());
    QVERIFY(ok->geometry().right() < cancel->geometry().left());
    // OK's left edge past the middle of the dialog places the buttons in the right half.
    QVERIFY(ok->geometry().left() > dialog.width() / 2);
}

QTEST_MAIN(TestQGkMultiInputDialog)
#include "tst_qgkmultiinputdialog.moc"
