#pragma once

#include <QWidget>

class QToolButton;

// An up/down pair of small arrow buttons, one above the other. It holds no value: it only reports the clicks.
// A button held down repeats its click.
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

private:
    QToolButton* FUp;
    QToolButton* FDown;
};
