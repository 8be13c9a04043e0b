#include "qgkuiloader.h"

#include "gkguilogging.h"
#include "qgkaction.h"
#include "qgkcameraeswindow.h"
#include "qgkcheckbox.h"
#include "qgkcombobox.h"
#include "qgkcustomplot.h"
#include "qgkdoublespinbox.h"
#include "qgkfilter.h"
#include "qgkgraphicsview.h"
#include "qgkjson.h"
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
#include <QVBoxLayout>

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
