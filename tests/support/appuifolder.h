#pragma once

#include <QString>
#include <QStringList>

// The "ui" folder beside the running test executable, which is where the
// application object looks for its forms. A test that builds the
// application object in its own process runs from an output folder of its
// own (its RUNTIME_OUTPUT_DIRECTORY), so no two tests share this folder.
// It is made afresh on construction and removed on destruction.
class AppUiFolder
{
public:
    AppUiFolder();
    ~AppUiFolder();

    QString path() const { return m_path; }

    // Copies form fixtures (tests/fixtures/forms) into the folder under
    // their own names.
    bool copyFixtures(const QStringList& names) const;

private:
    Q_DISABLE_COPY(AppUiFolder)
    QString m_path;
};
