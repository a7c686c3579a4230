// SPDX-License-Identifier: MIT
#ifndef CELIDEDLABEL_H
#define CELIDEDLABEL_H

#include <QLabel>

// A line of plain text that fits the room it is given: cut with "..." when
// it is longer, the whole text then in its tool tip. It asks for the whole
// text's width but needs only a few characters, so that no text, however
// long, makes the window wider.
//
// Main thread only.
class CElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // What the tool tip says of the field, the whole text after it when cut.
    void setExplanation(const QString &text);
    // Asks for no more than this width, however long the text: a field
    // that others come before when room is short.
    void setPreferredWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_full;
    QString m_explanation;
    int m_preferredWidth = -1;
};

#endif // CELIDEDLABEL_H
