#include "App/Distribution/BuildRowView.h"

#include "App/Kit/BusyIndicator.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr int rowMarkSize = 16;

QLabel* markSymbol(const QString& symbol, const QString& name, Theme::Role color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(symbol, rowMarkSize, Theme::current().color(color), parent->devicePixelRatioF()));
    label->setFixedSize(rowMarkSize, rowMarkSize);
    label->setAccessibleName(name);
    label->setToolTip(name);
    return label;
}

QFont captionFont()
{
    return Theme::current().font(Theme::TypeSize::Footnote);
}

void colour(QLabel* label, Theme::Role role)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::current().color(role));
    label->setPalette(palette);
}

} // namespace

BuildRowView::BuildRowView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("build-row"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, Theme::tight, 0, Theme::tight);
    auto* titleLine = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("build-row-title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont headline = Theme::current().font(Theme::TypeSize::Body);
    headline.setBold(true);
    m_title->setFont(headline);
    m_title->hide();
    titleLine->addWidget(m_title);
    titleLine->addStretch(1);
    m_markHolder = new QWidget(this);
    auto* markLayout = new QHBoxLayout(m_markHolder);
    markLayout->setContentsMargins(0, 0, 0, 0);
    m_markHolder->setFixedSize(rowMarkSize, rowMarkSize);
    titleLine->addWidget(m_markHolder);
    m_layout->addLayout(titleLine);

    m_status = new QWidget(this);
    m_statusLayout = new QVBoxLayout(m_status);
    m_statusLayout->setContentsMargins(0, 0, 0, 0);
    m_statusLayout->setSpacing(Theme::hairline);
    m_status->hide();
    m_layout->addWidget(m_status);

    m_date = new QLabel(this);
    m_date->setObjectName(QStringLiteral("build-row-date"));
    m_date->setFont(captionFont());
    colour(m_date, Theme::Role::Quaternary);
    m_date->hide();
    m_layout->addWidget(m_date);
}

QString BuildRowView::title(const QString& version, std::optional<long long> buildNumber, const QString& platformSuffix)
{
    QString text = QStringLiteral("Version ") + version;
    if (buildNumber)
        text += QStringLiteral(" (") + QString::number(*buildNumber) + QStringLiteral(")");
    return text + platformSuffix;
}

QString BuildRowView::formattedDate(Date date)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(date.unixTime() * 1000.0)).toLocalTime();
    const QLocale locale;
    return locale.toString(when.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ")
        + locale.toString(when.time(), QLocale::ShortFormat);
}

void BuildRowView::setTitle(std::optional<QString> title)
{
    m_title->setText(title.value_or(QString()));
    m_title->setVisible(title.has_value());
}

void BuildRowView::setMark(Mark mark)
{
    if (m_markWidget && mark == m_mark)
        return;
    m_mark = mark;
    delete m_markWidget;
    m_markWidget = nullptr;
    switch (mark) {
    case Mark::none: break;
    case Mark::inProgress: {
        auto* indicator = new BusyIndicator(rowMarkSize, m_markHolder);
        indicator->setAccessibleName(QStringLiteral("Build in progress"));
        m_markWidget = indicator;
        break;
    }
    case Mark::success:
        m_markWidget
            = markSymbol(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Build Complete"), Theme::Role::Success, m_markHolder);
        break;
    case Mark::failure:
        m_markWidget
            = markSymbol(QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("Build Failed"), Theme::Role::Failure, m_markHolder);
        break;
    }
    if (m_markWidget) {
        m_markHolder->layout()->addWidget(m_markWidget);
        m_markWidget->show();
    }
}

void BuildRowView::setStatusLines(const std::vector<StatusLine>& lines)
{
    while (auto* item = m_statusLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& line : lines) {
        auto* label = new QLabel(line.text, m_status);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(captionFont());
        label->setAccessibleName(line.text);
        colour(label, line.isFailure ? Theme::Role::Failure : Theme::Role::SecondaryText);
        if (line.isSelectable)
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_statusLayout->addWidget(label);
    }
    m_status->setVisible(!lines.empty());
}

void BuildRowView::setDate(std::optional<Date> date)
{
    m_date->setText(date ? formattedDate(*date) : QString());
    m_date->setVisible(date.has_value());
}

void BuildRowView::setFixControl(QWidget* control)
{
    if (control == m_fix)
        return;
    // Not deleted at once: the click that changed the row may come from the old control.
    if (m_fix) {
        m_fix->hide();
        m_fix->deleteLater();
    }
    m_fix = control;
    if (m_fix) {
        m_fix->setParent(this);
        m_layout->addWidget(m_fix, 0, Qt::AlignLeading);
        m_fix->show();
    }
}

QStringList BuildRowView::statusTexts() const
{
    QStringList texts;
    for (const auto* label : m_status->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

} // namespace vorlix
