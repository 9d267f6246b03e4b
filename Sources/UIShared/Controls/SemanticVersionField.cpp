/*
 * Keeps a line of text and a bound version in step, in both directions. An edit is parsed in
 * draftTextChanged and ends up either in the version or in the parse error. A change of the
 * version arrives in versionChanged, which rewrites the text only when it no longer parses to that
 * version. This comparison also ends the round trip when the field's own write is reported back.
 */
#include "UIShared/Controls/SemanticVersionField.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QThread>

namespace vorlix {

SemanticVersionField::SemanticVersionField(const QString& label, Binding<SemanticVersion> version, std::optional<QString> prompt,
    std::optional<Binding<ParseErrorValue>> parseError, QWidget* parent)
    : QWidget(parent)
    , m_version(std::move(version))
    , m_parseError(std::move(parseError), ParseErrorValue())
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(label, this);
    layout->addWidget(m_label);
    layout->addStretch();
    m_field = new QLineEdit(this);
    m_field->setAccessibleName(label.isEmpty() ? QStringLiteral("Version") : label);
    m_field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (prompt)
        m_field->setPlaceholderText(*prompt);
    m_field->setText(QString::fromStdString(m_version.get().formatted(SemanticVersion::Style::standard)));
    layout->addWidget(m_field);

    // Only the person's edits count as changes of the text; the seeded text is none.
    connect(m_field, &QLineEdit::textEdited, this, &SemanticVersionField::draftTextChanged);
    connect(m_field, &QLineEdit::returnPressed, this, &SemanticVersionField::submit);
    m_versionWatch = m_version.observe([this] { versionChanged(); });
}

SemanticVersionField::~SemanticVersionField() = default;

QString SemanticVersionField::draftText() const
{
    return m_field->text();
}

void SemanticVersionField::setLabelHidden(bool hidden)
{
    m_label->setVisible(!hidden);
}

void SemanticVersionField::draftTextChanged(const QString& text)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Cleared first, so a text that parses leaves no error behind; one that does not goes through
    // an empty error to the new one.
    m_parseError.setValue(std::nullopt);
    const std::string typed = text.toStdString();
    if (const auto parsed = SemanticVersion::parse(typed))
        m_version.set(*parsed);
    else
        m_parseError.setValue(SemanticVersion::ParseError::invalidFormat(typed));
}

void SemanticVersionField::versionChanged()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Text that does not parse gives an empty optional, which equals no version, so it is replaced
    // as well.
    const auto current = m_version.get();
    // What is being typed stays as long as it reads as the version.
    if (SemanticVersion::parse(m_field->text().toStdString()) == current)
        return;
    setDraftText(QString::fromStdString(current.formatted(SemanticVersion::Style::standard)));
}

void SemanticVersionField::submit()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // Unreadable text is dropped here in favour of the last version that was read. The signal
    // comes after, so its receivers find the standard form in the field.
    setDraftText(QString::fromStdString(m_version.get().formatted(SemanticVersion::Style::standard)));
    emit submitted();
}

void SemanticVersionField::setDraftText(const QString& text)
{
    // setText does not emit textEdited, so the edit handler is called by hand. The field is filled
    // first because versionChanged, if the write sets it off, reads the text from there.
    m_field->setText(text);
    // A new text is read as an edit would be, which clears an error the old text had.
    draftTextChanged(text);
}

} // namespace vorlix
