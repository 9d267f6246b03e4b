#pragma once

// Pictures of widgets compared with the ones checked in beside the test, loosely: fonts render a
// little differently from machine to machine. A picture that differs is kept in the test's build
// folder; VORLIX_UPDATE_GOLDEN=1 writes the checked-in ones anew. Needs Qt Test's source and
// build folder definitions, which linking Qt6::Test brings.
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vorlix::test {

// The light palette pictures are drawn in, the same on every machine.
inline QPalette goldenLightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Link, QColor(0, 0x7a, 0xff));
    palette.setColor(QPalette::Highlight, QColor(0, 0x63, 0xe1));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

inline QImage widgetPicture(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Compares a picture with the one checked in, loosely: a channel may be 40 off and 1 % of the
// pixels may differ beyond that. A picture that differs is kept at `keptFile` to look at.
inline void expectMatchesGolden(const QImage& actual, const QString& goldenFile, const QString& keptFile)
{
    if (std::getenv("VORLIX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(actual.save(goldenFile));
        return;
    }
    const QImage expected = QImage(goldenFile).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull()) << "no picture " << goldenFile.toStdString();
    const QImage shown = actual.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    if (expected.size() == shown.size()) {
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb e = expected.pixel(x, y);
                if (std::abs(qRed(a) - qRed(e)) > 40 || std::abs(qGreen(a) - qGreen(e)) > 40 || std::abs(qBlue(a) - qBlue(e)) > 40)
                    ++differing;
            }
        }
    }
    const bool matches = expected.size() == shown.size() && differing <= shown.width() * shown.height() / 100;
    if (!matches) {
        shown.save(keptFile);
        ADD_FAILURE() << goldenFile.toStdString() << " differs in " << differing << " pixels (sizes " << shown.width() << "x" << shown.height()
                      << " and " << expected.width() << "x" << expected.height() << "); kept as " << keptFile.toStdString();
    }
}

// The picture "Golden/<name>.png" beside the test; one that differs is kept in the test's build
// folder as "golden-<name>.png".
inline void expectMatchesGolden(const QImage& actual, const std::string& name)
{
    const QString file = QString::fromStdString(name);
    expectMatchesGolden(actual, QStringLiteral(QT_TESTCASE_SOURCEDIR "/Golden/%1.png").arg(file),
        QStringLiteral(QT_TESTCASE_BUILDDIR "/golden-%1.png").arg(file));
}

// A picture of a whole window compared by its layout, not its pixels: both are reduced to the
// mean colours of blocks of `block` pixels, and a block may be 40 off in a channel for up to 8 %
// of the blocks; text, which differs from run to run, averages out within its block. The
// checked-in picture is the reduced one ("Golden/<name>-layout.png" beside the test); one that
// differs is kept in the test's build folder as "layout-<name>.png", reduced.
inline void expectLayoutMatchesGolden(const QImage& actual, const std::string& name, int block = 16)
{
    const QImage shown = actual.convertToFormat(QImage::Format_ARGB32);
    const QSize blocks(std::max(1, shown.width() / block), std::max(1, shown.height() / block));
    const QImage reduced = shown.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString file = QString::fromStdString(name);
    const QString goldenFile = QStringLiteral(QT_TESTCASE_SOURCEDIR "/Golden/%1-layout.png").arg(file);
    const QString keptFile = QStringLiteral(QT_TESTCASE_BUILDDIR "/layout-%1.png").arg(file);
    if (std::getenv("VORLIX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(reduced.save(goldenFile));
        return;
    }
    const QImage expected = QImage(goldenFile).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull()) << "no picture " << goldenFile.toStdString();
    if (expected.size() != reduced.size()) {
        reduced.save(keptFile);
        ADD_FAILURE() << goldenFile.toStdString() << ": the window is " << shown.width() << "x" << shown.height() << ", " << reduced.width() << "x"
                      << reduced.height() << " blocks against " << expected.width() << "x" << expected.height() << "; kept as " << keptFile.toStdString();
        return;
    }
    int differing = 0;
    for (int y = 0; y < reduced.height(); ++y) {
        for (int x = 0; x < reduced.width(); ++x) {
            const QRgb a = reduced.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(e)) > 40 || std::abs(qGreen(a) - qGreen(e)) > 40 || std::abs(qBlue(a) - qBlue(e)) > 40)
                ++differing;
        }
    }
    if (differing > reduced.width() * reduced.height() * 8 / 100) {
        reduced.save(keptFile);
        ADD_FAILURE() << goldenFile.toStdString() << " differs in " << differing << " of " << reduced.width() * reduced.height()
                      << " blocks; kept as " << keptFile.toStdString();
    }
}

} // namespace vorlix::test
