#pragma once
// A one-line label for texts of any length: what does not fit ends in "…" (cut between whole
// characters, never through one), and the whole text is then its tooltip. The text is plain.

#include <QLabel>

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // As QLabel's, and the tooltip follows. text() stays the whole text.
    void setText(const QString &text);
    void clear();

    // What the label shows at its present width and font.
    QString shownText() const;
    bool isElided() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString oneLine() const;
    QRect textRect() const;
    void updateTip();
};
