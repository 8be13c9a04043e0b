// Helper program of tst_qgkexestart: starts the shell's application object
// and plug-in host as main does, from the "ui" folder beside this copy of the
// program, and reports what it saw. The application reads its configuration
// once per process, so every configuration is a copy of this program in a
// folder of its own, started once.
//
//   gkexeprobe                 run Exec; once the event loop runs, report
//                              and end it with code 7
//   gkexeprobe --answer KIND   answer the modal window that opens at start
//                              ("reject" it, "logout" through it, or "login"
//                              as the user "probe" with the password
//                              "probe-pw", or with "wrong-pw" as "wrong"
//                              does before it rejects); after a logout or a
//                              login, report and end the loop as above, with
//                              the modal window still open, if any
//
// Every message goes to stdout at once as "log: <text>", so that messages of
// the destructors are seen too. The report is one line "report: <JSON>",
// written after Exec. The exit code is what Exec returned.

#include "gkproperties.h"
#include "qgkexeapplication.h"
#include "qgkexefilter.h"
#include "qgkuserscontrol.h"

#include <QComboBox>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kLoopExitCode = 7;

void PrintMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::printf("log: %s\n", qUtf8Printable(message));
    std::fflush(stdout);
}

void Print(const QString& kind, const QJsonObject& object)
{
    std::printf("%s: %s\n", qUtf8Printable(kind),
                QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

QString LabelText(QGkApplication& app)
{
    const QList<QWidget*> labels = app.FindWidgets(QStringLiteral("tr_label"));
    auto* label = labels.isEmpty() ? nullptr : qobject_cast<QLabel*>(labels.first());
    return label ? label->text() : QString();
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(PrintMessage);

    QGkExeFilter filter(nullptr);
    QGkExeApplication app(&filter, argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    const QString answer = args.value(args.indexOf(QStringLiteral("--answer")) + 1);

    QJsonObject report;
    const auto reportAndExit = [&] {
        QWidget* main = app.GetMainWidget();
        report.insert("mainWidget", main ? main->objectName() : QString());
        report.insert("label", LabelText(app));
        QWidget* modal = QApplication::activeModalWidget();
        report.insert("modalAtReport", modal ? modal->objectName() : QString());
        QString user;
        QString level;
        filter.GetCurrentUser(user, level);
        report.insert("user", user);
        QCoreApplication::exit(kLoopExitCode);
    };

    QTimer poll;
    if (args.contains(QStringLiteral("--answer"))) {
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            report.insert("modal", dialog->objectName());
            poll.stop();
            if (answer == QLatin1String("login") || answer == QLatin1String("wrong")) {
                auto* combo = dialog->findChild<QComboBox*>(QLatin1String(GK_USERS_COMBOBOX_USER));
                auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(GK_USERS_EDIT_PASSWORD));
                auto* button = dialog->findChild<QPushButton*>(QLatin1String(GK_USERS_BUTTON_LOGIN));
                if (combo && edit && button) {
                    combo->setCurrentText(QStringLiteral("probe"));
                    edit->setText(answer == QLatin1String("login") ? QStringLiteral("probe-pw")
                                                                   : QStringLiteral("wrong-pw"));
                    button->click();
                }
            }
            if (answer == QLatin1String("logout")) {
                if (auto* button = dialog->findChild<QPushButton*>(QLatin1String(GK_USERS_BUTTON_LOGIN_CANCEL)))
                    button->click();
            }
            if (answer == QLatin1String("logout") || answer == QLatin1String("login"))
                QTimer::singleShot(50, &app, reportAndExit);
            else
                dialog->reject();
        });
        poll.start(10);
    } else {
        QTimer::singleShot(0, &app, reportAndExit);
    }

    const int result = app.Exec(true);
    report.insert("result", result);
    report.insert("startFailure", app.PluginStartFailure());
    // The shut-down hook destroyed every window it had loaded.
    report.insert("windowsAfter", app.FindWidgets(QRegExp()).size());

    // After the shut-down hook: a second release changes nothing, and a spin
    // box no longer drives its slider. Without the hook (a failed start) the
    // filter's destructor is left to release the plug-in.
    if (result != 0) {
        filter.ReleaseFilter();
        QWidget holder;
        auto* spin = new QSpinBox(&holder);
        spin->setObjectName(QStringLiteral("spin"));
        spin->setProperty(GK_PROP_STRING_EDIT_VALUE_SLIDE, QStringLiteral("slider"));
        auto* slider = new QSlider(&holder);
        slider->setObjectName(QStringLiteral("slider"));
        spin->blockSignals(true);
        spin->setValue(33);
        spin->blockSignals(false);
        report.insert("valueChangedAfter", filter.ValueChanged(spin, 33));
        report.insert("sliderAfter", slider->value());
    }
    Print(QStringLiteral("report"), report);
    return result;
}
