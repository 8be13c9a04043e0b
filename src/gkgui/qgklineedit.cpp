/*
 * Connects six line-edit signals to slots that pass each event, with the edit itself, to the
 * global filter when one is set; the Return slot passes nothing on.
 */
#include "qgklineedit.h"

#include "qgkfilter.h"

QGkLineEdit::QGkLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::cursorPositionChanged, this, &QGkLineEdit::OnCursorPositionChanged);
    connect(this, &QLineEdit::editingFinished, this, &QGkLineEdit::OnEditingFinished);
    connect(this, &QLineEdit::returnPressed, this, &QGkLineEdit::OnReturnPressed);
    connect(this, &QLineEdit::selectionChanged, this, &QGkLineEdit::OnSelectionChanged);
    // textChanged also fires when the text is set by code, while textEdited fires only for user
    // edits, so a typed change reaches both hooks.
    connect(this, &QLineEdit::textChanged, this, &QGkLineEdit::OnTextChanged);
    connect(this, &QLineEdit::textEdited, this, &QGkLineEdit::OnTextEdited);
}

void QGkLineEdit::OnCursorPositionChanged(int nOld, int nNew)
{
    // g_pFilter is read once into a local, and while it is null the event is dropped without
    // notice.
    if (QGkFilter* filter = g_pFilter)
        filter->CursorPositionChanged(this, nOld, nNew);
}

void QGkLineEdit::OnEditingFinished()
{
    if (QGkFilter* filter = g_pFilter)
        filter->EditingFinished(this);
}

void QGkLineEdit::OnReturnPressed()
{
}

void QGkLineEdit::OnSelectionChanged()
{
    if (QGkFilter* filter = g_pFilter)
        filter->SelectionChanged(this);
}

void QGkLineEdit::OnTextChanged(const QString& text)
{
    if (QGkFilter* filter = g_pFilter)
        filter->TextChanged(this, text);
}

void QGkLineEdit::OnTextEdited(const QString& text)
{
    if (QGkFilter* filter = g_pFilter)
        filter->TextEdited(this, text);
}
