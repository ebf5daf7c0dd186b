// TActionManagerX: the window's list of actions, with its style name.
#pragma once

#include <QAction>
#include <QList>
#include <QObject>

// Holds the actions of a window; buttons bound to an action take its caption and
// run it on click.
//
//     auto* am = new TActionManagerX(window);
//     QAction* act = am->AddAction("actStart", "Vytvořit zálohu");
class TActionManagerX : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString StyleName READ StyleName WRITE SetStyleName)

public:
    explicit TActionManagerX(QObject* parent = nullptr);

    const QString& StyleName() const { return m_styleName; }
    void SetStyleName(const QString& name) { m_styleName = name; }

    QAction* AddAction(const QString& name, const QString& caption);
    QList<QAction*> Actions() const { return m_actions; }
    QAction* FindAction(const QString& name) const;

private:
    QString m_styleName;
    QList<QAction*> m_actions;
};
