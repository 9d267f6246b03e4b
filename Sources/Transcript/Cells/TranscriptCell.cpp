#include "Transcript/Cells/TranscriptCell.h"

#include "Transcript/Cells/AssistantTextItemCell.h"
#include "Transcript/Cells/ExpandableTranscriptItemCell.h"
#include "Transcript/Cells/LoadMoreHistoryItemCell.h"
#include "Transcript/Cells/NewConversationView.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "Transcript/Cells/TranscriptSymbols.h"
#include "Transcript/Cells/UserImageItemCell.h"
#include "Transcript/Cells/UserTextItemCell.h"

#include <QPainter>
#include <QVariantAnimation>

namespace vorlix {

namespace {

// The row of an item whose kind has no cell: present, so the order holds, but empty.
class EmptyTranscriptCell final : public TranscriptCell {
public:
    explicit EmptyTranscriptCell(QWidget* parent) : TranscriptCell(Kind::empty, parent) { }
};

} // namespace

TranscriptCell::TranscriptCell(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::unique_ptr<TranscriptCell> TranscriptCell::make(Kind kind, QWidget* parent)
{
    switch (kind) {
    case Kind::statusLine:
        return std::make_unique<ToolStatusItemCell>(parent);
    case Kind::expandable:
        return std::make_unique<ExpandableTranscriptItemCell>(parent);
    case Kind::assistantText:
        return std::make_unique<AssistantTextItemCell>(parent);
    case Kind::userText:
        return std::make_unique<UserTextItemCell>(parent);
    case Kind::userImage:
        return std::make_unique<UserImageItemCell>(parent);
    case Kind::newConversation:
        return std::make_unique<NewConversationView>(parent);
    case Kind::loadMore:
        return std::make_unique<LoadMoreHistoryItemCell>(parent);
    case Kind::empty:
        break;
    }
    return std::make_unique<EmptyTranscriptCell>(parent);
}

qreal TranscriptCell::measure(const TranscriptCellContent& content, qreal width, const TranscriptCellEnvironment& environment)
{
    qreal height = 1;
    if (const auto* status = content.as<TranscriptCellContent::StatusLine>())
        height = ToolStatusItemCell::layout(*status, width, environment.font).height;
    else if (const auto* expandable = content.as<TranscriptCellContent::Expandable>())
        height = ExpandableTranscriptItemCell::layout(*expandable, width, environment).height;
    else if (const auto* assistant = content.as<TranscriptCellContent::AssistantText>())
        height = AssistantTextItemCell::layout(*assistant, width, environment.font, QPalette()).text.height();
    else if (const auto* user = content.as<TranscriptCellContent::UserText>())
        height = UserTextItemCell::layout(*user, width, environment.font).height;
    else if (content.as<TranscriptCellContent::UserImage>())
        height = TranscriptStyle::imageSide;
    else if (content.as<TranscriptCellContent::NewConversation>())
        height = NewConversationView::height(environment.font);
    else if (content.as<TranscriptCellContent::LoadMore>())
        height = LoadMoreHistoryItemCell::height(environment.font);
    return std::max<qreal>(1, std::ceil(height));
}

void TranscriptCell::setContent(const TranscriptCellContent& content, const TranscriptCellEnvironment& environment)
{
    m_content = content;
    m_environment = environment;
    setFont(environment.font);
    contentChanged();
    updateGeometry();
    update();
}

int TranscriptCell::heightForWidth(int width) const
{
    return int(measure(m_content, width, m_environment));
}

QSize TranscriptCell::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return { width, heightForWidth(width) };
}

SymbolButton::SymbolButton(std::string systemImage, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), m_systemImage(std::move(systemImage))
{
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SymbolButton::setTint(const QColor& color)
{
    m_tint = color;
    update();
}

void SymbolButton::setDrawOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity * (isDown() ? 0.6 : 1.0));
    TranscriptSymbols::draw(painter, m_systemImage, rect(), m_tint.isValid() ? m_tint : TranscriptStyle::secondary(palette()));
}

QVariantAnimation* makePulseAnimation(QWidget* cell)
{
    auto* animation = new QVariantAnimation(cell);
    animation->setDuration(1000);
    animation->setStartValue(1.0);
    animation->setKeyValueAt(0.5, 0.3);
    animation->setEndValue(1.0);
    animation->setLoopCount(-1);
    QObject::connect(animation, &QVariantAnimation::valueChanged, cell, [cell] { cell->update(); });
    return animation;
}

} // namespace vorlix

namespace vorlix {

void runWhile(QVariantAnimation* animation, bool active)
{
    if (active && animation->state() != QAbstractAnimation::Running)
        animation->start();
    else if (!active)
        animation->stop();
}

} // namespace vorlix
