/*
 * Lays out the rows and the two buttons in one vertical layout and keeps the labels and edits in
 * two vectors indexed by row. Every per-row setter and getter checks its index with IsRow first,
 * so an out-of-range index does nothing.
 */
#include "qgkmultiinputdialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QVBoxLayout>

QGkMultiInputDialog::QGkMultiInputDialog(int rowCount, QWidget* parent)
    : QDialog(parent)
    , m_nRowCount(qMax(0, rowCount))
{
    auto* layout = new QVBoxLayout;
    for (int i = 0; i < m_nRowCount; ++i) {
        auto* label = new QLabel(this);
        auto* edit = new QLineEdit(this);
        // Both vectors grow together, so index i names the same row in each.
        m_labels.append(label);
        m_edits.append(edit);

        auto* row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(edit);
        layout->addLayout(row);
    }

    m_pOkButton = new QPushButton(tr("OK"), this);
    m_pCancelButton = new QPushButton(tr("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pOkButton);
    buttons->addWidget(m_pCancelButton);
    layout->addLayout(buttons);
    setLayout(layout);

    connect(m_pOkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Deleting a child detaches it from the dialog, so QObject's later cleanup of children does not
// delete these widgets a second time.
QGkMultiInputDialog::~QGkMultiInputDialog()
{
    qDeleteAll(m_labels);
    qDeleteAll(m_edits);
    delete m_pOkButton;
    delete m_pCancelButton;
}

QString QGkMultiInputDialog::ExecAndGetText(int index)
{
    // exec blocks until the dialog ends. Only OK gives Accepted; Cancel or closing the window
    // gives Rejected and a null string.
    if (exec() == QDialog::Accepted)
        return GetEditText(index);
    return QString();
}

bool QGkMultiInputDialog::IsRow(int index) const
{
    // With zero rows no index passes, so every per-row call does nothing.
    return index >= 0 && index < m_nRowCount;
}

void QGkMultiInputDialog::SetLabelTexts(const QStringList& texts)
{
    // Extra texts are ignored, and rows beyond the list keep their captions. With three rows and
    // five texts, only rows 0 to 2 are set.
    const int count = qMin(texts.size(), m_nRowCount);
    for (int i = 0; i < count; ++i)
        m_labels.at(i)->setText(texts.at(i));
}

void QGkMultiInputDialog::SetLabelText(int index, const QString& text)
{
    if (IsRow(index))
        m_labels.at(index)->setText(text);
}

void QGkMultiInputDialog::SetEditText(int index, const QString& text)
{
    if (IsRow(index))
        m_edits.at(index)->setText(text);
}

QString QGkMultiInputDialog::GetEditText(int index) const
{
    if (IsRow(index))
        return m_edits.at(index)->text();
    return QString();
}

void QGkMultiInputDialog::SetEditReadOnly(int index, bool readOnly)
{
    if (IsRow(index))
        m_edits.at(index)->setReadOnly(readOnly);
}

void QGkMultiInputDialog::SetLabelsFixedWidth(int width)
{
    for (QLabel* label : qAsConst(m_labels))
        label->setFixedWidth(width);
}

void QGkMultiInputDialog::SetEditsFixedWidth(int width)
{
    for (QLineEdit* edit : qAsConst(m_edits))
        edit->setFixedWidth(width);
}

void QGkMultiInputDialog::SetEditValidator(int index, QRegExp pattern)
{
    if (IsRow(index))
        m_edits.at(index)->setValidator(new QRegExpValidator(pattern, this));
}
