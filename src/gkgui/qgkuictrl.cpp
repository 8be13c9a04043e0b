#include "qgkuictrl.h"

#include "gkguilogging.h"
#include "gkpaths.h"
#include "gkproperties.h"
#include "qgkjson.h"
#include "qgkuicontainer.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>
#include <QTimeEdit>
#include <QTimer>

namespace {

constexpr int FirstSaveDelayMs = 50;
constexpr int SaveIntervalMs = 1000;

// Children are saved under their object names, so only a name holding
// something other than white space can be a key.
bool IsSavedName(const QString& name)
{
    for (const QChar c : name) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

// The children that carry a value in the file: widgets with a saved name, in
// child order. Saving and restoring walk the same set, so the rule lives here.
template <typename Visit>
void ForEachSavedChild(QObject* widget, Visit visit)
{
    for (QObject* child : widget->children()) {
        if (!child->isWidgetType())
            continue;
        const QString name = child->objectName();
        if (IsSavedName(name))
            visit(name, child);
    }
}

// What a password field holds must never reach the file, nor come back
// from an entry that an older version wrote there.
bool HidesItsText(const QLineEdit* lineEdit)
{
    return lineEdit->echoMode() != QLineEdit::Normal;
}

// A dialog opened over a window (a file dialog, a message box, an input
// dialog) is its child while it is open, but no part of its form: its
// fields are not the window's contents.
bool IsDialogOver(const QObject* child)
{
    return qobject_cast<const QDialog*>(child);
}

// Reads the saved contents. A file that holds something other than one JSON
// object would be replaced by the first save, and everything typed before
// with it: it is moved aside first, under a name that says what it is.
QJsonObject LoadSavedContents(const QString& uiPath)
{
    const QString path = uiPath + QLatin1String(GK_UI_EDIT_FILE);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.trimmed().isEmpty())
        return QJsonObject();

    QJsonParseError parsed {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error == QJsonParseError::NoError && document.isObject())
        return document.object();

    const QString reason = parsed.error != QJsonParseError::NoError
        ? QStringLiteral("%1 at offset %2").arg(parsed.errorString()).arg(parsed.offset)
        : QStringLiteral("the top level is not an object");
    const QString stem = uiPath + QLatin1String(GK_UI_EDIT_UNREADABLE_STEM)
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem + QLatin1String(".json");
    for (int n = 2; QFile::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n) + QLatin1String(".json");
    if (file.rename(aside)) {
        qCWarning(lcGui, "QGkUiCtrl: %s is unreadable (%s); it is kept as %s and the saved contents start "
                  "empty",
                  qUtf8Printable(path), qUtf8Printable(reason), qUtf8Printable(aside));
    } else {
        qCWarning(lcGui, "QGkUiCtrl: %s is unreadable (%s) and cannot be kept as %s (%s); the next save "
                  "replaces it",
                  qUtf8Printable(path), qUtf8Printable(reason), qUtf8Printable(aside),
                  qUtf8Printable(file.errorString()));
    }
    return QJsonObject();
}

} // namespace

QGkUiCtrl::QGkUiCtrl(const QString& uiPath, QObject* container)
    : m_pContainer(qobject_cast<QGkUiContainer*>(container))
    , m_strUiPath(uiPath)
{
    AppendSlash(m_strUiPath);

    m_savedContents = LoadSavedContents(m_strUiPath);

    // The thread object is never started: it only parents the timer, which
    // stays in the GUI thread with the widgets it reads.
    m_pThread = new QThread(this);
    m_pTimer = new QTimer(m_pThread);
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, &QGkUiCtrl::OnSaveUiEdit, Qt::DirectConnection);
    m_pTimer->start(FirstSaveDelayMs);

    if (m_pContainer) {
        connect(m_pContainer, &QGkUiContainer::sgnRestoreEdit, this, &QGkUiCtrl::OnRestoreEdit);
        // What was typed since the last save would go with a closed window,
        // and a reopened one would show the older contents.
        connect(m_pContainer, &QGkUiContainer::sgnCloseWidget, this, &QGkUiCtrl::SaveChangedEntries);
    }

    // The timer alone would lose whatever was typed in the last second
    // before a normal exit; the windows still exist when the loop ends.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &QGkUiCtrl::OnSaveUiEdit);
}

QGkUiCtrl::~QGkUiCtrl()
{
    m_pContainer = nullptr;
}

void QGkUiCtrl::OnSaveUiEdit()
{
    SaveChangedEntries();
    m_pTimer->start(SaveIntervalMs);
}

void QGkUiCtrl::SaveChangedEntries()
{
    // Windows that are not loaded keep their entries: a window closed in
    // this run, or not opened at all, finds its contents at its next load.
    if (m_pContainer) {
        // Windows of one form share a name and so an entry. The entry
        // follows the window that was edited since the last save, else one
        // loaded since then, so that what was typed last in any of them is
        // what the file holds; among equals the later key's window stands.
        enum Rank { Unchanged, Loaded, Edited };
        struct Candidate
        {
            Rank rank;
            SavedSteps steps;
        };
        QHash<QString, Candidate> chosen;
        QHash<QString, SavedSteps> walked;
        const QList<QWidget*> windows = m_pContainer->GetAllWidgets();
        for (QWidget* window : windows) {
            const QString name = window->objectName();
            if (name.isEmpty())
                continue;
            const QString key = GetStringProperty(GK_PROP_STRING_WIDGET_KEY, window);
            const auto before = m_savedSteps.constFind(key);
            SavedSteps steps;
            if (before != m_savedSteps.constEnd())
                steps.reserve(before.value().size());
            WalkSavedValue(steps, QString(), window, &m_remembered);
            Rank rank = Loaded;
            if (before != m_savedSteps.constEnd())
                rank = before.value() == steps ? Unchanged : Edited;
            walked.insert(key, steps);
            const auto current = chosen.constFind(name);
            if (current == chosen.constEnd() || rank >= current.value().rank)
                chosen.insert(name, Candidate{rank, steps});
        }
        // Closed windows leave: a window loaded again under the key is new.
        m_savedSteps = walked;

        for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
            const Candidate& candidate = it.value();
            if (candidate.rank == Unchanged && m_savedContents.contains(it.key()))
                continue;
            // A value whose widget is missing from the window (a widget
            // the form failed to create, say) stays until a window of the
            // form saves one under that name again.
            const QJsonValue before = m_savedContents.value(it.key());
            QJsonValue value = before;
            if (!candidate.steps.isEmpty()) {
                int next = 0;
                value = MergedValueOfSteps(candidate.steps, next, before);
            }
            // A window with nothing to keep has no entry.
            if (value.isUndefined() || value.isNull()) {
                if (m_savedContents.contains(it.key())) {
                    m_savedContents.remove(it.key());
                    m_bUnwritten = true;
                }
            } else if (before != value) {
                m_savedContents.insert(it.key(), value);
                m_bUnwritten = true;
            }
        }
    }
    // An idle shell writes nothing; a failed write is tried again.
    if (m_bUnwritten)
        WriteFile();
}

void QGkUiCtrl::WriteFile()
{
    const QString path = m_strUiPath + QLatin1String(GK_UI_EDIT_FILE);
    QString reason;
    if (SaveOwnerOnlyJsonFile(path, m_savedContents, &reason)) {
        m_bUnwritten = false;
        if (!m_strSaveFailure.isEmpty()) {
            qCWarning(lcGui, "QGkUiCtrl: %s is saved again", qUtf8Printable(path));
            m_strSaveFailure.clear();
            emit sgSaveFailureChanged(QString());
        }
        return;
    }
    if (reason.isEmpty())
        reason = QStringLiteral("unknown error");
    // Once per reason: a shell that cannot save says so, not every second.
    if (reason == m_strSaveFailure)
        return;
    qCWarning(lcGui, "QGkUiCtrl: cannot save %s (%s); edits are kept in memory only, and the save is "
              "tried again every second",
              qUtf8Printable(path), qUtf8Printable(reason));
    m_strSaveFailure = reason;
    emit sgSaveFailureChanged(reason);
}

QString QGkUiCtrl::SaveFailure() const
{
    return m_strSaveFailure;
}

void QGkUiCtrl::OnRestoreEdit(QWidget* widget)
{
    if (!widget)
        return;
    const QString name = widget->objectName();
    if (name.isEmpty() || m_savedContents.isEmpty())
        return;
    const auto entry = m_savedContents.constFind(name);
    if (entry != m_savedContents.constEnd())
        RestoreValue(entry.value(), widget, this);
}

// One step of the walk over a widget's saved value: a number, a text or a
// combo box's entry (its number and text) under the child's name, a name
// whose value must not be kept, or the opening and the closing of a widget
// whose value is the object of its children's. Equal steps make an equal
// value, and comparing them costs far less than building that value.
struct QGkUiCtrl::SavedStep
{
    enum Kind : quint8 { Number, Text, Entry, Withheld, Open, Close };

    Kind kind;
    QString name;
    QString text;
    int number;

    bool operator==(const SavedStep& other) const
    {
        return kind == other.kind && number == other.number && name == other.name
            && text == other.text;
    }
};

void QGkUiCtrl::SaveWidgetValue(QJsonValue& value, QObject* widget)
{
    SavedSteps steps;
    WalkSavedValue(steps, QString(), widget, nullptr);
    if (steps.isEmpty() || steps.first().kind == SavedStep::Withheld)
        return;
    int next = 0;
    value = ValueOfSteps(steps, next);
}

// The order of the tests is the format of the file: the first class a
// widget is decides, on saving and on restoring alike. QTimeEdit and
// QDateEdit are date-time edits too and must come before QDateTimeEdit, and
// all three are spin boxes, whose row comes after them. A spin box's value
// is never kept: it holds a line edit of its own, which would be saved
// like the form's.
void QGkUiCtrl::WalkSavedValue(SavedSteps& steps, const QString& name, QObject* widget,
                               const RememberedEntries* remembered)
{
    const auto text = [&steps, &name](const QString& value) {
        steps.append(SavedStep{SavedStep::Text, name, value, 0});
    };
    const auto withheld = [&steps, &name] {
        steps.append(SavedStep{SavedStep::Withheld, name, QString(), 0});
    };
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        const auto entry = remembered ? remembered->constFind(combo) : RememberedEntries::const_iterator();
        if (remembered && entry != remembered->constEnd() && entry->pending) {
            // The items that hold it are not there yet: the file keeps it.
            if (entry->hasText)
                steps.append(SavedStep{SavedStep::Entry, name, entry->text, entry->index});
            else
                steps.append(SavedStep{SavedStep::Number, name, QString(), entry->index});
            return;
        }
        const int index = combo->currentIndex();
        if (index < 0)
            steps.append(SavedStep{SavedStep::Number, name, QString(), index});
        else
            steps.append(SavedStep{SavedStep::Entry, name, combo->itemText(index), index});
    } else if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
        if (HidesItsText(lineEdit))
            withheld();
        else
            text(lineEdit->text());
    } else if (auto* textEdit = qobject_cast<QTextEdit*>(widget)) {
        text(textEdit->toPlainText());
    } else if (auto* plainTextEdit = qobject_cast<QPlainTextEdit*>(widget)) {
        text(plainTextEdit->toPlainText());
    } else if (auto* timeEdit = qobject_cast<QTimeEdit*>(widget)) {
        text(QString::number(timeEdit->time().msecsSinceStartOfDay()));
    } else if (auto* dateEdit = qobject_cast<QDateEdit*>(widget)) {
        text(QString::number(dateEdit->date().toJulianDay()));
    } else if (auto* dateTimeEdit = qobject_cast<QDateTimeEdit*>(widget)) {
        text(QString::number(dateTimeEdit->dateTime().toMSecsSinceEpoch()));
    } else if (qobject_cast<QAbstractSpinBox*>(widget)) {
        withheld();
    } else {
        steps.append(SavedStep{SavedStep::Open, name, QString(), 0});
        ForEachSavedChild(widget, [&steps, remembered](const QString& childName, QObject* child) {
            if (IsDialogOver(child))
                steps.append(SavedStep{SavedStep::Withheld, childName, QString(), 0});
            else
                WalkSavedValue(steps, childName, child, remembered);
        });
        steps.append(SavedStep{SavedStep::Close, QString(), QString(), 0});
    }
}

// The value of the step at next, and of the steps up to its closing one
// when it opens an object; next moves past them. Children that give null
// are left out, and an object without children is null.
QJsonValue QGkUiCtrl::ValueOfSteps(const SavedSteps& steps, int& next)
{
    const SavedStep& step = steps.at(next++);
    if (step.kind == SavedStep::Number)
        return step.number;
    if (step.kind == SavedStep::Text)
        return step.text;
    if (step.kind == SavedStep::Entry) {
        return QJsonObject{{QLatin1String(GK_UI_EDIT_COMBO_INDEX), step.number},
                           {QLatin1String(GK_UI_EDIT_COMBO_TEXT), step.text}};
    }

    QJsonObject children;
    while (steps.at(next).kind != SavedStep::Close) {
        if (steps.at(next).kind == SavedStep::Withheld) {
            ++next;
            continue;
        }
        const QString& childName = steps.at(next).name;
        const QJsonValue childValue = ValueOfSteps(steps, next);
        if (!childValue.isNull())
            children.insert(childName, childValue);
    }
    ++next;
    return children.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(children);
}

// As ValueOfSteps, laid over what the file held: names that the steps do
// not reach keep their values, and a withheld text takes its name out.
// Undefined stands for a value to take out.
QJsonValue QGkUiCtrl::MergedValueOfSteps(const SavedSteps& steps, int& next,
                                         const QJsonValue& before)
{
    const SavedStep& step = steps.at(next);
    if (step.kind == SavedStep::Withheld) {
        ++next;
        return QJsonValue(QJsonValue::Undefined);
    }
    if (step.kind != SavedStep::Open)
        return ValueOfSteps(steps, next);

    ++next;
    QJsonObject children = before.toObject();
    while (steps.at(next).kind != SavedStep::Close) {
        const QString& childName = steps.at(next).name;
        const QJsonValue childValue = MergedValueOfSteps(steps, next, children.value(childName));
        if (childValue.isUndefined())
            children.remove(childName);
        else if (!childValue.isNull())
            children.insert(childName, childValue);
    }
    ++next;
    return children.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(children);
}

void QGkUiCtrl::RestoreWidgetValue(const QJsonValue& value, QObject* widget)
{
    RestoreValue(value, widget, nullptr);
}

namespace {

// The position of the entry among the combo box's items: the saved position
// when the item there has the saved text, else the first item with that
// text. An entry of an older file, without text, is taken by position.
template <typename Entry>
int IndexOfEntry(const QComboBox* combo, const Entry& entry)
{
    const bool inRange = entry.index >= 0 && entry.index < combo->count();
    if (!entry.hasText)
        return inRange ? entry.index : -1;
    if (inRange && combo->itemText(entry.index) == entry.text)
        return entry.index;
    return combo->findText(entry.text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

} // namespace

// With an owner, a combo box whose items do not hold its entry yet is left
// as it is and the owner remembers the entry for the fill to come.
void QGkUiCtrl::RestoreValue(const QJsonValue& value, QObject* widget, QGkUiCtrl* owner)
{
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        ComboEntry entry;
        if (value.isObject()) {
            const QJsonObject saved = value.toObject();
            entry.index = saved.value(QLatin1String(GK_UI_EDIT_COMBO_INDEX)).toInt(-1);
            const QJsonValue text = saved.value(QLatin1String(GK_UI_EDIT_COMBO_TEXT));
            entry.hasText = text.isString();
            entry.text = text.toString();
            if (!entry.hasText && entry.index < 0)
                entry.index = 0;
        } else {
            entry.index = value.toInt();
        }
        if (entry.index < 0 && !entry.hasText) {
            // Saved without a current item.
            combo->setCurrentIndex(-1);
            return;
        }
        const int index = IndexOfEntry(combo, entry);
        if (index >= 0)
            combo->setCurrentIndex(index);
        entry.pending = index < 0;
        if (owner)
            owner->Remember(combo, entry);
    } else if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
        if (!HidesItsText(lineEdit))
            lineEdit->setText(value.toString());
    } else if (auto* textEdit = qobject_cast<QTextEdit*>(widget)) {
        // setText, not setPlainText: saved markup comes back formatted.
        textEdit->setText(value.toString());
    } else if (auto* plainTextEdit = qobject_cast<QPlainTextEdit*>(widget)) {
        plainTextEdit->setPlainText(value.toString());
    } else if (auto* timeEdit = qobject_cast<QTimeEdit*>(widget)) {
        timeEdit->setTime(QTime::fromMSecsSinceStartOfDay(value.toString().toInt()));
    } else if (auto* dateEdit = qobject_cast<QDateEdit*>(widget)) {
        dateEdit->setDate(QDate::fromJulianDay(value.toString().toLongLong()));
    } else if (auto* dateTimeEdit = qobject_cast<QDateTimeEdit*>(widget)) {
        dateTimeEdit->setDateTime(QDateTime::fromMSecsSinceEpoch(value.toString().toLongLong()));
    } else if (qobject_cast<QAbstractSpinBox*>(widget)) {
        return;
    } else {
        const QJsonObject children = value.toObject();
        if (children.isEmpty())
            return;
        ForEachSavedChild(widget, [&children, owner](const QString& name, QObject* child) {
            if (IsDialogOver(child))
                return;
            const auto entry = children.constFind(name);
            if (entry != children.constEnd())
                RestoreValue(entry.value(), child, owner);
        });
    }
}

// The entry follows the user's own choices, and only theirs: a plug-in that
// clears the combo box and fills it again gets the user's entry back.
void QGkUiCtrl::Remember(QComboBox* combo, const ComboEntry& entry)
{
    if (!m_remembered.contains(combo)) {
        connect(combo, &QObject::destroyed, this,
                [this](QObject* gone) { m_remembered.remove(gone); });
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo](int index) {
            ComboEntry chosen;
            chosen.index = index;
            chosen.text = combo->itemText(index);
            chosen.hasText = true;
            m_remembered.insert(combo, chosen);
        });
    }
    m_remembered.insert(combo, entry);
}

bool QGkUiCtrl::ShowRememberedEntry(QComboBox* combo)
{
    const auto entry = m_remembered.find(combo);
    if (entry == m_remembered.end())
        return false;
    const int index = IndexOfEntry(combo, entry.value());
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    entry->pending = false;
    return true;
}
