#pragma once

#include <QDialog>
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QVector>

class QLabel;
class QLineEdit;
class QPushButton;

// A modal dialog that asks for several lines of text at once: a fixed number
// of rows, each a caption followed by a one-line text field, above an OK and
// a Cancel button. Callers set captions, texts, read-only state, widths and
// validators by row (rows count from 0; an index outside the rows changes
// nothing), run it with ExecAndGetText and read the fields afterwards. The
// fields keep their texts from one run to the next.
class QGkMultiInputDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkMultiInputDialog)

public:
    explicit QGkMultiInputDialog(int rowCount, QWidget* parent = nullptr);
    ~QGkMultiInputDialog() override;

    // Runs the dialog; the text of the row's field when it was accepted,
    // otherwise a null string.
    QString ExecAndGetText(int index);

    void SetLabelTexts(const QStringList& texts);
    void SetLabelText(int index, const QString& text);
    void SetEditText(int index, const QString& text);
    // Null for an index outside the rows.
    QString GetEditText(int index) const;
    void SetEditReadOnly(int index, bool readOnly);
    void SetLabelsFixedWidth(int width);
    void SetEditsFixedWidth(int width);
    // The validator is a child of the dialog; a second one on the same field
    // replaces the first there, and both live as long as the dialog.
    void SetEditValidator(int index, QRegExp pattern);

private:
    bool IsRow(int index) const;

    int m_nRowCount = 0;
    QVector<QLabel*> m_labels;
    QVector<QLineEdit*> m_edits;
    QPushButton* m_pOkButton = nullptr;
    QPushButton* m_pCancelButton = nullptr;
};
