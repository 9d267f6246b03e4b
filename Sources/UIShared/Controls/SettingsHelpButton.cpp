/*
 * Draws a round help button and shows its content in a window-modal sheet, with one flag as the
 * source of truth. A click only sets the flag; follow then opens or closes the sheet to match. A
 * sheet that finishes in another way sets the flag back, so the next click opens a new one.
 */
#include "UIShared/Controls/SettingsHelpButton.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QDialog>
#include <QPainter>
#include <QVBoxLayout>

namespace vorlix {

namespace {
constexpr int buttonSize = 24;
}

SettingsHelpButton::SettingsHelpButton(ContentFactory makeHelpContent, QWidget* parent)
    : QToolButton(parent)
    , m_makeHelpContent(std::move(makeHelpContent))
{
    setAccessibleName("More Information");
    setToolTip("More Information");
    setFixedSize(buttonSize, buttonSize);
    connect(this, &QToolButton::clicked, this, [this] { m_showHelpContent.setValue(true); });
    m_showHelpContent.setOnChange([this] { follow(); });
}

// The sheet is a child of the window, not of the button, so it would otherwise outlive the button.
SettingsHelpButton::~SettingsHelpButton()
{
    if (m_sheet)
        delete m_sheet;
}

void SettingsHelpButton::follow()
{
    const bool wanted = m_showHelpContent.value();
    if (wanted && !m_sheet) {
        auto* sheet = new QDialog(window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAccessibleName("More Information");
        auto* layout = new QVBoxLayout(sheet);
        if (m_makeHelpContent) {
            // The content may keep this action longer than the sheet lives; the QPointer then
            // turns it into a no-op.
            layout->addWidget(m_makeHelpContent([sheet = QPointer(sheet)] {
                if (sheet)
                    sheet->close();
            }));
        }
        // However the sheet goes (Escape, the window's close button, the content's own
        // action), the flag follows it.
        connect(sheet, &QDialog::finished, this, [this] {
            // Cleared before the flag, because setting the flag runs follow again, which must not
            // find a sheet to close.
            m_sheet = nullptr;
            if (m_showHelpContent.value())
                m_showHelpContent.setValue(false);
        });
        m_sheet = sheet;
        sheet->open();
    } else if (!wanted && m_sheet) {
        m_sheet->close();
    }
}

void SettingsHelpButton::paintEvent(QPaintEvent*)
{
    const Theme theme = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(isDown() ? theme.color(Theme::Role::Quaternary) : theme.color(Theme::Role::ControlBackground));
    painter.setPen(QPen(theme.color(Theme::Role::Quaternary), Theme::hairline));
    painter.drawEllipse(circle);
    // Leaves a margin of Theme::compact on each side, which centres the glyph in the button.
    const int glyph = buttonSize - 2 * Theme::compact;
    painter.drawPixmap(QPoint(Theme::compact, Theme::compact), symbolPixmap("questionmark", glyph, theme.color(Theme::Role::Text), devicePixelRatioF()));
    FocusRing::drawIfShown(painter, *this, rect(), buttonSize / 2.0);
}

} // namespace vorlix
