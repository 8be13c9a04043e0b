#pragma once

#include <QLineEdit>

// Line edit of the loaded forms; reports cursor moves, the end of an edit,
// selection changes and text changes to the global filter's matching hooks.
// Return itself reaches no hook: OnReturnPressed is empty, and a press of
// Return is seen only through the editingFinished that Qt emits with it when
// the input is acceptable.
class QGkLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY(QGkLineEdit)

public:
    explicit QGkLineEdit(QWidget* parent = nullptr);

private slots:
    void OnCursorPositionChanged(int nOld, int nNew);
    void OnEditingFinished();
    void OnReturnPressed();
    void OnSelectionChanged();
    void OnTextChanged(const QString& text);
    void OnTextEdited(const QString& text);
};
