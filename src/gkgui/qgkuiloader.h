#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUiLoader>

#include <memory>

class QIODevice;

// Object-name prefix (any letter case) of a plain QWidget that stands for
// another form file: the rest of the name is that file's name.
constexpr char GK_UI_FILE_PLACEHOLDER_PREFIX[] = "WIDGET_UI_FILE_";
constexpr char GK_UI_FILE_SUFFIX[] = ".ui";

// Builds widget trees from the form files of the "ui" folder with the shell's
// own classes in place of the standard ones. The global filter's CreateWidget
// is asked first for every widget; placeholders load nested forms at any
// depth, listed placeholders become camera grids, listed graphics views get
// their own scene, fifteen standard classes become the shell's wrappers, and
// every action is a QGkAction. A layout of a class Qt does not know becomes
// a vertical box layout. The first time a form file is built, the mistakes
// that Qt passes over in silence are logged as warnings naming the form and
// the widget: a "gk_prop_" property the shell does not know (with the
// closest one it does), an enumeration value its property does not have,
// and a "gk_prop_int_user_level" that is no whole number. The window
// container owns one loader and configures it once; each nested form is
// loaded by a temporary copy.
class QGkUiLoader : public QUiLoader
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkUiLoader)

public:
    explicit QGkUiLoader(QObject* parent = nullptr);
    ~QGkUiLoader() override;

    void SetUiPath(const QString& folder);
    void SetExtendWidgets(const QJsonObject& extendWidgets);
    void SetExtendGraphicsViews(const QJsonObject& extendGraphicsViews);

    // Loads <ui folder><name>, ".ui" appended unless the name already ends in
    // it; null when the file cannot be opened or the form cannot be built.
    QWidget* LoadUi(const QString& name, QWidget* parent = nullptr);
    // Why the last LoadUi gave null, naming the file; empty after a load
    // that gave a window.
    QString LoadError() const;

    QWidget* createWidget(const QString& className, QWidget* parent = nullptr,
                          const QString& name = QString()) override;
    QAction* createAction(QObject* parent = nullptr, const QString& name = QString()) override;
    // QUiLoader's layout, or a vertical box layout, with a warning, for a
    // class Qt does not know: Qt's form builder uses the layout of a plain
    // child widget without looking, and would crash on none.
    QLayout* createLayout(const QString& className, QObject* parent = nullptr,
                          const QString& name = QString()) override;

    void ParseExtendWidgets();
    QWidget* CreateGraphicsView(QWidget* parent, const QString& name);
    void CopySettings(const QGkUiLoader& other);

private:
    QWidget* CreateNestedForm(QWidget* parent, const QString& name);
    QWidget* CreateCameraesWindow(QWidget* parent, const QString& name);
    static QWidget* CreateSubstitute(const QString& className, QWidget* parent);
    void CheckForm(const QString& path, QIODevice* file, QWidget* root);

    QString m_strUiPath;
    QJsonObject m_extendWidgets;
    QHash<QString, QString> m_placeholders;
    QHash<QString, QJsonObject> m_graphicsViews;
    // Canonical paths of the forms being loaded, outermost first, so that a
    // form that includes itself, directly or through others, is refused
    // instead of recursing without end.
    QStringList m_loadingForms;
    QString m_strLoadError;
    // The forms already checked, shared with the copies of this loader, so
    // that a form loaded again, or nested in several, warns once.
    std::shared_ptr<QSet<QString>> m_checkedForms = std::make_shared<QSet<QString>>();
};
