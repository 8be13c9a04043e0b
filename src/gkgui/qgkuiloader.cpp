#include "qgkuiloader.h"

#include "gkguilogging.h"
#include "gkproperties.h"
#include "qgkaction.h"
#include "qgkcameraeswindow.h"
#include "qgkcheckbox.h"
#include "qgkcombobox.h"
#include "qgkcustomplot.h"
#include "qgkdoublespinbox.h"
#include "qgkfilter.h"
#include "qgkgraphicsview.h"
#include "qgkjson.h"
#include "qgklevelgate.h"
#include "qgklineedit.h"
#include "qgklistwidget.h"
#include "qgkpushbutton.h"
#include "qgkradiobutton.h"
#include "qgkslider.h"
#include "qgkspinbox.h"
#include "qgktablewidget.h"
#include "qgktabwidget.h"
#include "qgktoolbutton.h"
#include "qvivuvowindow.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QVBoxLayout>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

using WidgetFactory = QWidget* (*)(QWidget*);

template <typename T>
QWidget* Make(QWidget* parent)
{
    return new T(parent);
}

// The standard classes the shell replaces by its wrappers. The graphics view
// is absent: it is replaced only when configured, and then needs its entry.
const QHash<QString, WidgetFactory>& Substitutions()
{
    static const QHash<QString, WidgetFactory> table = {
        {QStringLiteral("QComboBox"), &Make<QGkComboBox>},
        {QStringLiteral("QPushButton"), &Make<QGkPushButton>},
        {QStringLiteral("QSpinBox"), &Make<QGkSpinBox>},
        {QStringLiteral("QRadioButton"), &Make<QGkRadioButton>},
        {QStringLiteral("QCheckBox"), &Make<QGkCheckBox>},
        {QStringLiteral("QTabWidget"), &Make<QGkTabWidget>},
        {QStringLiteral("QLineEdit"), &Make<QGkLineEdit>},
        {QStringLiteral("QMainWindow"), &Make<QViVuvoWindow>},
        {QStringLiteral("QSlider"), &Make<QGkSlider>},
        {QStringLiteral("QDoubleSpinBox"), &Make<QGkDoubleSpinBox>},
        {QStringLiteral("QToolButton"), &Make<QGkToolButton>},
        {QStringLiteral("QCustomPlot"), &Make<QGkCustomPlot>},
        {QStringLiteral("QListWidget"), &Make<QGkListWidget>},
        {QStringLiteral("QTableWidget"), &Make<QGkTableWidget>},
    };
    return table;
}

// One <property> of a widget, action or layout element of a form file.
struct FormProperty
{
    QString ownerTag; // "widget", "action" or "layout"
    QString ownerClass;
    QString ownerName;
    QString name;
    QString valueTag; // "enum", "set", "string", "number", ...
    QString valueText;
};

// The properties of the form's widgets, actions and layouts, in the order
// of the file. Spacers and the attributes of pages and tool bars are no
// objects' properties and are left out.
QList<FormProperty> ReadFormProperties(QIODevice* file)
{
    QList<FormProperty> found;
    QXmlStreamReader xml(file);
    // One entry per open element: the owner it stands for, or an empty tag.
    QVector<FormProperty> open;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (!open.isEmpty())
                open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef tag = xml.name();
        if (tag == QLatin1String("property") && !open.isEmpty() && !open.last().ownerTag.isEmpty()) {
            FormProperty property = open.last();
            property.name = xml.attributes().value(QLatin1String("name")).toString();
            // The value is the property's one child element. Reading it
            // leaves the reader on the property's own end, which is no
            // element of the stack.
            if (xml.readNextStartElement()) {
                property.valueTag = xml.name().toString();
                property.valueText = xml.readElementText(QXmlStreamReader::SkipChildElements);
                xml.skipCurrentElement();
            }
            found << property;
            continue;
        }
        FormProperty owner;
        const bool action = tag == QLatin1String("action");
        if (action || tag == QLatin1String("widget") || tag == QLatin1String("layout")) {
            owner.ownerTag = tag.toString();
            owner.ownerClass = action ? QStringLiteral("QAction")
                                      : xml.attributes().value(QLatin1String("class")).toString();
            owner.ownerName = xml.attributes().value(QLatin1String("name")).toString();
        }
        open.append(owner);
    }
    return found;
}

// The object built for a form element: by its name, of the element's class
// where names repeat (a nested form may reuse one).
QObject* FindBuilt(QWidget* root, const FormProperty& property)
{
    QList<QObject*> candidates = root->findChildren<QObject*>(property.ownerName);
    if (root->objectName() == property.ownerName)
        candidates.prepend(root);
    const QByteArray className = property.ownerClass.toLatin1();
    for (QObject* candidate : qAsConst(candidates)) {
        if (candidate->inherits(className.constData()))
            return candidate;
    }
    return candidates.value(0);
}

int EditDistance(const QString& from, const QString& to)
{
    QVector<int> row(to.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (int i = 1; i <= from.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= to.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

bool IsFormProperty(const QString& name)
{
    return std::any_of(std::begin(GK_PROP_NAMES), std::end(GK_PROP_NAMES),
                       [&](const char* known) { return name == QLatin1String(known); });
}

// The first of the closest, regardless of letter case: a name copied from
// the C++ constant is one in upper case.
QString ClosestFormProperty(const QString& name)
{
    const QString lower = name.toLower();
    QString closest;
    int best = std::numeric_limits<int>::max();
    for (const char* known : GK_PROP_NAMES) {
        const int distance = EditDistance(lower, QLatin1String(known));
        if (distance < best) {
            best = distance;
            closest = QLatin1String(known);
        }
    }
    return closest;
}

// Whether Qt's form builder finds the value among the enumeration's keys.
// It reads a single value without its qualifier (QLineEdit::Password as
// Password) and a set of flags as QMetaEnum does; what it does not find
// becomes -1, which it sets without a word.
bool IsEnumValue(const QMetaEnum& metaEnum, const FormProperty& property)
{
    QByteArray key = property.valueText.toUtf8();
    if (property.valueTag == QLatin1String("set"))
        return metaEnum.keysToValue(key.constData()) != -1;
    int qualifier = key.lastIndexOf(':');
    if (qualifier < 0)
        qualifier = key.lastIndexOf('.');
    key.remove(0, qualifier + 1);
    return metaEnum.keyToValue(key.constData()) != -1;
}

QString EnumKeys(const QMetaEnum& metaEnum)
{
    QStringList keys;
    for (int i = 0; i < metaEnum.keyCount(); ++i)
        keys << QLatin1String(metaEnum.key(i));
    return keys.join(QLatin1String(", "));
}

} // namespace

QGkUiLoader::QGkUiLoader(QObject* parent)
    : QUiLoader(parent)
{
}

QGkUiLoader::~QGkUiLoader() = default;

void QGkUiLoader::SetUiPath(const QString& folder)
{
    m_strUiPath = folder;
}

void QGkUiLoader::SetExtendWidgets(const QJsonObject& extendWidgets)
{
    m_extendWidgets = extendWidgets;
    ParseExtendWidgets();
}

void QGkUiLoader::SetExtendGraphicsViews(const QJsonObject& extendGraphicsViews)
{
    for (auto it = extendGraphicsViews.begin(); it != extendGraphicsViews.end(); ++it)
        m_graphicsViews.insert(it.key(), it.value().toObject());
}

void QGkUiLoader::ParseExtendWidgets()
{
    m_placeholders.clear();
    for (auto cls = m_extendWidgets.begin(); cls != m_extendWidgets.end(); ++cls) {
        const QJsonObject names = cls.value().toObject();
        for (auto it = names.begin(); it != names.end(); ++it)
            m_placeholders.insert(it.key(), cls.key());
    }
}

void QGkUiLoader::CopySettings(const QGkUiLoader& other)
{
    m_strUiPath = other.m_strUiPath;
    m_extendWidgets = other.m_extendWidgets;
    m_placeholders = other.m_placeholders;
    m_graphicsViews = other.m_graphicsViews;
    m_checkedForms = other.m_checkedForms;
}

QWidget* QGkUiLoader::LoadUi(const QString& name, QWidget* parent)
{
    QString path = m_strUiPath + name;
    if (!path.endsWith(QLatin1String(GK_UI_FILE_SUFFIX), Qt::CaseInsensitive))
        path += QLatin1String(GK_UI_FILE_SUFFIX);

    m_strLoadError.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_strLoadError =
            QStringLiteral("cannot open the form file %1 (%2)").arg(path, file.errorString());
        return nullptr;
    }

    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (m_loadingForms.contains(canonical)) {
        qCWarning(lcGui, "QGkUiLoader: form %s includes itself; nested load refused",
                  qUtf8Printable(path));
        m_strLoadError = QStringLiteral("the form file %1 includes itself").arg(path);
        return nullptr;
    }

    m_loadingForms.append(canonical);
    QWidget* widget = load(&file, parent);
    m_loadingForms.removeLast();
    if (widget && !m_checkedForms->contains(canonical)) {
        m_checkedForms->insert(canonical);
        CheckForm(path, &file, widget);
    }
    if (!widget) {
        const QString reason = errorString();
        m_strLoadError = QStringLiteral("the form file %1 cannot be built (%2)")
                             .arg(path, reason.isEmpty() ? QStringLiteral("no widget") : reason);
    }
    return widget;
}

QString QGkUiLoader::LoadError() const
{
    return m_strLoadError;
}

QWidget* QGkUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name)
{
    if (g_pFilter) {
        if (QWidget* widget = g_pFilter->CreateWidget(className, parent, name))
            return widget;
    }

    if (className == QLatin1String("QWidget")) {
        if (name.startsWith(QLatin1String(GK_UI_FILE_PLACEHOLDER_PREFIX), Qt::CaseInsensitive)) {
            if (QWidget* widget = CreateNestedForm(parent, name))
                return widget;
        }
        const auto placeholder = m_placeholders.constFind(name);
        if (placeholder != m_placeholders.constEnd()
            && placeholder.value() == QLatin1String(GK_CAMERAES_WINDOW_CLASS))
            return CreateCameraesWindow(parent, name);
    } else if (className == QLatin1String("QGraphicsView")) {
        if (QWidget* widget = CreateGraphicsView(parent, name))
            return widget;
        return QUiLoader::createWidget(className, parent, name);
    }

    if (QWidget* widget = CreateSubstitute(className, parent))
        return widget;
    QWidget* widget = QUiLoader::createWidget(className, parent, name);
    if (!widget) {
        const QString form = m_loadingForms.isEmpty() ? QString() : m_loadingForms.last();
        qCWarning(lcGui, "QGkUiLoader: form %s names the widget class %s, which Qt cannot create; widget %s "
                  "is left out",
                  qUtf8Printable(form), qUtf8Printable(className), qUtf8Printable(name));
    }
    return widget;
}

QAction* QGkUiLoader::createAction(QObject* parent, const QString& name)
{
    auto* action = new QGkAction(parent);
    action->setObjectName(name);
    return action;
}

QLayout* QGkUiLoader::createLayout(const QString& className, QObject* parent, const QString& name)
{
    if (QLayout* layout = QUiLoader::createLayout(className, parent, name))
        return layout;
    const QString form = m_loadingForms.isEmpty() ? QString() : m_loadingForms.last();
    qCWarning(lcGui, "QGkUiLoader: form %s names the layout class %s, which Qt does not know; a vertical box "
              "layout stands in",
              qUtf8Printable(form), qUtf8Printable(className));
    // As Qt builds its own layouts: one inside another layout gets no parent
    // here, its outer layout adopts it.
    QLayout* layout = qobject_cast<QLayout*>(parent) ? new QVBoxLayout()
                                                     : new QVBoxLayout(qobject_cast<QWidget*>(parent));
    layout->setObjectName(name);
    return layout;
}

QWidget* QGkUiLoader::CreateGraphicsView(QWidget* parent, const QString& name)
{
    const auto entry = m_graphicsViews.constFind(name);
    if (entry == m_graphicsViews.constEnd() || entry.value().isEmpty())
        return nullptr;
    return new QGkGraphicsView(parent, entry.value());
}

QWidget* QGkUiLoader::CreateNestedForm(QWidget* parent, const QString& name)
{
    // A fresh loader for each nested form: QUiLoader keeps the state of the
    // form it is building, so this one cannot start another in the middle.
    // Relative paths in the nested form (images) resolve where the outer
    // form's do, not in whatever folder the shell was started from.
    QGkUiLoader nested;
    nested.CopySettings(*this);
    nested.setWorkingDirectory(workingDirectory());
    nested.m_loadingForms = m_loadingForms;
    return nested.LoadUi(name.mid(int(qstrlen(GK_UI_FILE_PLACEHOLDER_PREFIX))), parent);
}

QWidget* QGkUiLoader::CreateCameraesWindow(QWidget* parent, const QString& name)
{
    const QJsonValue file = m_extendWidgets.value(QLatin1String(GK_CAMERAES_WINDOW_CLASS))
                                .toObject()
                                .value(name);
    const QString path = m_strUiPath + file.toString();
    int error = -1; // stays so when the file cannot be opened
    const QJsonObject layout = LoadJsonFile(path, &error);
    // The grid stays empty; say which file left it so.
    if (error < 0) {
        QFile layoutFile(path);
        const QString reason = layoutFile.open(QIODevice::ReadOnly) ? QStringLiteral("unreadable")
                                                                    : layoutFile.errorString();
        qCWarning(lcGui, "QGkUiLoader: camera layout file %s of %s cannot be read (%s); the grid is empty",
                  qUtf8Printable(path), qUtf8Printable(name), qUtf8Printable(reason));
    } else if (error != QJsonParseError::NoError) {
        QJsonParseError parsed {};
        parsed.error = QJsonParseError::ParseError(error);
        qCWarning(lcGui, "QGkUiLoader: camera layout file %s of %s is not valid JSON (%s); the grid is empty",
                  qUtf8Printable(path), qUtf8Printable(name), qUtf8Printable(parsed.errorString()));
    }
    return new QGkCameraesWindow(name, layout, parent, path);
}

QWidget* QGkUiLoader::CreateSubstitute(const QString& className, QWidget* parent)
{
    const auto& table = Substitutions();
    const auto factory = table.constFind(className);
    return factory == table.constEnd() ? nullptr : (*factory)(parent);
}

// Runs once for each form file, after Qt has built it.
void QGkUiLoader::CheckForm(const QString& path, QIODevice* file, QWidget* root)
{
    if (!file->seek(0))
        return;
    const QList<FormProperty> properties = ReadFormProperties(file);
    for (const FormProperty& property : properties) {
        if (property.name.startsWith(QLatin1String(GK_PROP_PREFIX), Qt::CaseInsensitive)) {
            if (!IsFormProperty(property.name)) {
                qCWarning(lcGui, "QGkUiLoader: form %s: %s %s has the property %s, which the shell does not "
                          "know; the closest it knows is %s",
                          qUtf8Printable(path), qUtf8Printable(property.ownerTag),
                          qUtf8Printable(property.ownerName), qUtf8Printable(property.name),
                          qUtf8Printable(ClosestFormProperty(property.name)));
                continue;
            }
            if (property.name != QLatin1String(GK_PROP_INT_USER_LEVEL))
                continue;
            QObject* object = FindBuilt(root, property);
            if (!object)
                continue;
            QVariant value = object->property(GK_PROP_INT_USER_LEVEL);
            // Qt drops a value it cannot read for a dynamic property (an
            // enumeration): without a level the widget would be enabled for
            // everyone, so it keeps the form's text, which the gate refuses.
            if (!value.isValid()) {
                value = property.valueText;
                object->setProperty(GK_PROP_INT_USER_LEVEL, value);
            }
            int level = 0;
            if (!ToWholeNumber(value, &level)) {
                qCWarning(lcGui, "QGkUiLoader: form %s: %s %s has %s \"%s\" (%s), which is no whole number; "
                          "it is enabled for administrators only (level %d and above)",
                          qUtf8Printable(path), qUtf8Printable(property.ownerTag),
                          qUtf8Printable(property.ownerName), GK_PROP_INT_USER_LEVEL,
                          qUtf8Printable(value.toString()), value.typeName(), GK_LEVEL_ADMIN);
            }
            continue;
        }
        if (property.valueTag != QLatin1String("enum") && property.valueTag != QLatin1String("set"))
            continue;
        QObject* object = FindBuilt(root, property);
        if (!object)
            continue;
        const QMetaObject* meta = object->metaObject();
        const int index = meta->indexOfProperty(property.name.toUtf8().constData());
        if (index < 0 || !meta->property(index).isEnumType())
            continue;
        const QMetaEnum metaEnum = meta->property(index).enumerator();
        if (!IsEnumValue(metaEnum, property)) {
            qCWarning(lcGui, "QGkUiLoader: form %s: %s %s sets %s to %s, which is no value of %s::%s (%s); "
                      "Qt sets -1 in its place",
                      qUtf8Printable(path), qUtf8Printable(property.ownerTag), qUtf8Printable(property.ownerName),
                      qUtf8Printable(property.name), qUtf8Printable(property.valueText), metaEnum.scope(),
                      metaEnum.name(), qUtf8Printable(EnumKeys(metaEnum)));
        }
    }
}
