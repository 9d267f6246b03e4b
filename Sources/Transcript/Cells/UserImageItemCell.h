#pragma once

#include "Transcript/Cells/TranscriptCell.h"

#include <QImage>

namespace vorlix {

// A user's picture as a 64-point rounded square at the trailing edge; bytes that are missing or
// not an image show the photo symbol on a filled square instead.
class UserImageItemCell final : public TranscriptCell {
public:
    explicit UserImageItemCell(QWidget* parent = nullptr);

protected:
    void contentChanged() override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QRectF pictureRect() const;
    SymbolButton* m_error;
    QImage m_image;
};

} // namespace vorlix
