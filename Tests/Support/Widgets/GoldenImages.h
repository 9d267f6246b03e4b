#pragma once

// Pictures of widgets compared with the ones checked in beside the test, loosely: fonts render a
// little differently from machine to machine. A picture that differs is kept in the test's build
// folder; VORLIX_UPDATE_GOLDEN=1 writes the checked-in ones anew. Needs Qt Test's source and
// build folder definitions, which linking Qt6::Test brings.
#include <QImage>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vorlix::test {

inline QPalette goldenLightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Link, QColor(0, 0x7a, 0xff));
    return palette;
}

inline QImage widgetPicture(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

inline void expectMatchesGolden(const QImage& actual, const std::string& name)
{
    const QString golden = QStringLiteral(QT_TESTCASE_SOURCEDIR "/Golden/%1.png").arg(QString::fromStdString(name));
    if (std::getenv("VORLIX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(actual.save(golden));
        return;
    }
    const QImage expected = QImage(golden).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull()) << "no picture " << golden.toStdString();
    int differing = 0;
    if (expected.size() == actual.size()) {
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                const QRgb a = actual.pixel(x, y);
                const QRgb e = expected.pixel(x, y);
                if (std::abs(qRed(a) - qRed(e)) > 40 || std::abs(qGreen(a) - qGreen(e)) > 40 || std::abs(qBlue(a) - qBlue(e)) > 40)
                    ++differing;
            }
        }
    }
    const bool matches = expected.size() == actual.size() && differing <= actual.width() * actual.height() / 100;
    if (!matches) {
        const QString kept = QStringLiteral(QT_TESTCASE_BUILDDIR "/golden-%1.png").arg(QString::fromStdString(name));
        actual.save(kept);
        ADD_FAILURE() << name << " differs from its picture in " << differing << " pixels (sizes " << actual.width() << "x" << actual.height()
                      << " and " << expected.width() << "x" << expected.height() << "); kept as " << kept.toStdString();
    }
}

} // namespace vorlix::test
