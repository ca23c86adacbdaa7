#pragma once
// A label that acts as a link: blue, underlined, hand cursor; a click (or Enter/Space when it
// has the keyboard focus) emits clicked().

#include <QLabel>

class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
