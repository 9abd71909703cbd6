#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

// A picture control that keeps its picture undecoded until it is first drawn or asked for. A program that starts
// in the tray never draws its big picture, so the image decoder and the decoded pixels stay out of its memory.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    // The picture comes from load, called once at the first draw or the first call of Picture().
    void SetPicture(std::function<QPixmap()> load);
    // Takes the other control's picture: its loader, and its pixels if they are decoded already.
    void Assign(const TImage& other);
    QPixmap Picture();
    bool IsDecoded() const { return FDecoded; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QPixmap()> FLoad;
    QPixmap FPicture;
    bool FDecoded = false;
};
