#pragma once

#include "qgkuserscontrol.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

// Helpers of the tests that drive the users control's modal dialogs.

// Answers the modal windows that open while it lives: each new one is handed
// to the answer once. Whatever is still modal after the bound is closed, so
// a wrong answer fails the test instead of hanging it.
class ModalAnswer : public QObject
{
public:
    static constexpr int BoundMs = 5000;

    explicit ModalAnswer(std::function<void(QWidget*)> answer)
        : m_answer(std::move(answer))
    {
        connect(&m_poll, &QTimer::timeout, this, &ModalAnswer::poll);
        m_poll.start(5);
        m_bound.setSingleShot(true);
        connect(&m_bound, &QTimer::timeout, this, &ModalAnswer::closeAll);
        m_bound.start(BoundMs);
    }

    int answered() const { return m_answered; }
    bool timedOut() const { return m_timedOut; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (m_busy || !modal || modal == m_last)
            return;
        m_last = modal;
        ++m_answered;
        m_busy = true;
        m_answer(modal);
        m_busy = false;
    }

    void closeAll()
    {
        m_timedOut = true;
        for (int i = 0; i < 10; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    std::function<void(QWidget*)> m_answer;
    QTimer m_poll;
    QTimer m_bound;
    QPointer<QWidget> m_last;
    int m_answered = 0;
    bool m_busy = false;
    bool m_timedOut = false;
};

template<typename T>
T* child(QObject* parent, const char* name)
{
    return parent ? parent->findChild<T*>(QLatin1String(name)) : nullptr;
}

// Chooses the user, types the password and presses the login button, as a
// user of the login dialog would.
inline void typeLogin(QWidget* dialog, const QString& id, const QString& password)
{
    auto* combo = child<QComboBox>(dialog, GK_USERS_COMBOBOX_USER);
    auto* edit = child<QLineEdit>(dialog, GK_USERS_EDIT_PASSWORD);
    auto* button = child<QPushButton>(dialog, GK_USERS_BUTTON_LOGIN);
    if (!combo || !edit || !button)
        return;
    combo->setCurrentIndex(combo->findText(id));
    edit->clear();
    QTest::keyClicks(edit, password);
    QTest::mouseClick(button, Qt::LeftButton);
}

inline void reject(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}
