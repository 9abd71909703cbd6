#pragma once

#include <QWidget>

class QToolButton;

// An up/down pair of small arrow buttons, one above the other. It holds no value: it only reports the clicks.
// A button held down repeats its click. With the focus, the Up and Down keys click the arrows.
class TCSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit TCSpinButton(QWidget* parent = nullptr);

    QToolButton* UpButton() const { return FUp; }
    QToolButton* DownButton() const { return FDown; }

signals:
    void UpClick();
    void DownClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Arrange();
    int FocusRim() const;
    QToolButton* FUp;
    QToolButton* FDown;
};
