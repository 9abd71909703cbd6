/*
 * Pairs a loader with the pixmap it yields, calling the loader only when the pixmap is needed.
 */
#include "platform/Image.h"

#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(std::function<QPixmap()> load) {
    FLoad = std::move(load);
    FPicture = QPixmap();
    FDecoded = false;
    update();
}

void TImage::Assign(const TImage& other) {
    FLoad = other.FLoad;
    FPicture = other.FPicture;
    FDecoded = other.FDecoded;
    update();
}

QPixmap TImage::Picture() {
    // A null result counts as decoded too, so a loader that fails is not run again at every paint.
    if (!FDecoded && FLoad) {
        FPicture = FLoad();
        FDecoded = true;
    }
    return FPicture;
}

void TImage::paintEvent(QPaintEvent*) {
    const QPixmap picture = Picture();
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}
