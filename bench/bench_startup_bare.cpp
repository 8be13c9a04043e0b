// The baseline of bench_startup: a bare Qt program that installs a
// translation, loads a form with QUiLoader, shows it and prints "shown" once
// show() has returned. Qt's own options, such as -stylesheet, come first.
//
//   bench_startup_bare [-stylesheet <file.css>] <form.ui> [<translation.qm>]
#include <QApplication>
#include <QFile>
#include <QTranslator>
#include <QUiLoader>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    // The same texts as the shell shows, so that both draw the same glyphs.
    QTranslator translator;
    if (argc > 2 && translator.load(QString::fromLocal8Bit(argv[2])))
        QCoreApplication::installTranslator(&translator);
    QFile form(QString::fromLocal8Bit(argv[1]));
    if (!form.open(QIODevice::ReadOnly))
        return 1;
    QUiLoader loader;
    QWidget* window = loader.load(&form);
    if (!window)
        return 1;
    window->show();
    std::printf("shown\n");
    std::fflush(stdout);
    return app.exec();
}
