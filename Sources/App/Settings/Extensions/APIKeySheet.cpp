#include "App/Settings/Extensions/APIKeySheet.h"

#include "App/Settings/Extensions/ExtensionsWidgets.h"

#include "Base/Text/Text.h"
#include "UIShared/Theme/Theme.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorlix {

namespace {

QLabel* calloutLabel(const QString& text, QWidget* parent)
{
    auto* label = secondaryPlainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Theme(parent->palette()).font(Theme::TypeSize::Callout));
    return label;
}

} // namespace

std::string APIKeySheet::fieldTitle(const MCPHeaderRequirement& requirement)
{
    return requirement.placeholderName().value_or(requirement.name);
}

APIKeySheet::Values APIKeySheet::headerValues(
    const std::vector<MCPHeaderRequirement>& requirements, const std::map<std::string, std::string>& typed)
{
    Values values;
    for (const auto& requirement : requirements) {
        const auto found = typed.find(requirement.name);
        const std::string text = found == typed.end() ? std::string() : trimmed(found->second);
        values[requirement.name] = requirement.applyingTemplate(text);
    }
    return values;
}

APIKeySheet::APIKeySheet(APIKeyRequest request, std::function<void(Values)> onSubmit, QWidget* parent)
    : QDialog(parent)
    , m_request(std::move(request))
    , m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("api-key-sheet"));
    setWindowTitle(QStringLiteral("Connect"));
    setMinimumWidth(480);
    const Theme theme(palette());
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Connect ") + QString::fromStdString(m_request.server.displayName), this);
    title->setObjectName(QStringLiteral("api-key-title"));
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = theme.font(Theme::TypeSize::Title);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addWidget(calloutLabel(QStringLiteral("This server needs the following from you to authenticate. Vorlix stores these values "
                                                  "encrypted on its servers and sends them as HTTP headers on every request."),
        this));

    // One section per requirement; a repeated name shows its field again over the same value.
    for (const auto& requirement : m_request.requirements) {
        auto* section = new QGroupBox(this);
        section->setObjectName(QString::fromStdString("requirement-" + requirement.name));
        auto* form = new QFormLayout(section);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        auto* field = new QLineEdit(section);
        const QString fieldName = QString::fromStdString(fieldTitle(requirement));
        field->setAccessibleName(fieldName);
        field->setPlaceholderText(fieldName);
        field->setEchoMode(requirement.isSecret ? QLineEdit::Password : QLineEdit::Normal);
        const std::string name = requirement.name;
        connect(field, &QLineEdit::textEdited, this, [this, name](const QString& text) {
            m_values[name] = text.toStdString();
            for (QLineEdit* other : m_fields) {
                if (other->property("headerName").toString().toStdString() == name && other->text() != text)
                    other->setText(text);
            }
            refresh();
        });
        field->setProperty("headerName", QString::fromStdString(name));
        form->addRow(new QLabel(fieldName, section), field);
        m_fields.push_back(field);
        layout->addWidget(section);
        if (!requirement.description.empty()) {
            auto* footer = calloutLabel(QString::fromStdString(requirement.description), this);
            footer->setObjectName(QString::fromStdString("requirement-footer-" + requirement.name));
            layout->addWidget(footer);
        }
    }

    const SheetButtons buttons = addSheetButtons(layout, QStringLiteral("Connect"), this);
    m_cancel = buttons.cancel;
    m_connect = buttons.confirm;
    connect(m_connect, &QPushButton::clicked, this, [this] { submit(); });
    refresh();
}

QLineEdit* APIKeySheet::field(const std::string& name) const
{
    for (QLineEdit* field : m_fields) {
        if (field->property("headerName").toString().toStdString() == name)
            return field;
    }
    return nullptr;
}

void APIKeySheet::refresh()
{
    bool complete = true;
    for (const auto& requirement : m_request.requirements) {
        const auto found = m_values.find(requirement.name);
        if (found == m_values.end() || found->second.empty())
            complete = false;
    }
    m_connect->setEnabled(complete);
}

void APIKeySheet::submit()
{
    if (!m_connect->isEnabled())
        return;
    Values values = headerValues(m_request.requirements, m_values);
    // The sheet closes before the install starts.
    accept();
    if (m_onSubmit)
        m_onSubmit(std::move(values));
}

} // namespace vorlix
