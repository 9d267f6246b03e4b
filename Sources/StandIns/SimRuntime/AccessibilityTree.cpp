#include "StandIns/SimRuntime/AccessibilityTree.h"

#include <QString>

#include <cmath>

namespace vorlix::standin::accessibilitytree {

namespace {

using Role = AccessibilityElement::Role;

constexpr std::pair<Role, std::string_view> roles[] = {
    { Role::application, "application" },
    { Role::staticText, "staticText" },
    { Role::button, "button" },
};

std::optional<Role> roleNamed(std::string_view name)
{
    for (const auto& [role, text] : roles)
        if (text == name)
            return role;
    return std::nullopt;
}

JSON encodeElement(const AccessibilityElement& element)
{
    return { { "role", roleName(element.role) }, { "label", element.label },
        { "frame", { element.x, element.y, element.width, element.height } } };
}

std::optional<AccessibilityElement> decodeElement(const JSON& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto role = value.find("role");
    const auto label = value.find("label");
    const auto frame = value.find("frame");
    if (role == value.end() || !role->is_string() || label == value.end() || !label->is_string() || frame == value.end()
        || !frame->is_array() || frame->size() != 4)
        return std::nullopt;
    const auto kind = roleNamed(role->get<std::string>());
    if (!kind)
        return std::nullopt;
    double numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*frame)[i].is_number())
            return std::nullopt;
        numbers[i] = (*frame)[i].get<double>();
        if (!std::isfinite(numbers[i]))
            return std::nullopt;
    }
    if (numbers[2] < 0 || numbers[3] < 0)
        return std::nullopt;
    return AccessibilityElement { *kind, displayLabel(label->get<std::string>()), numbers[0], numbers[1], numbers[2], numbers[3] };
}

} // namespace

std::string_view roleName(Role role)
{
    for (const auto& [known, text] : roles)
        if (known == role)
            return text;
    return "application";
}

std::string displayLabel(std::string_view text)
{
    const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    QString shown;
    shown.reserve(decoded.size());
    for (const QChar c : decoded)
        if (c.category() != QChar::Other_Control)
            shown.append(c);
    QByteArray bytes = shown.toUtf8();
    if (std::size_t(bytes.size()) <= maximumLabelBytes)
        return bytes.toStdString();
    // Back to the start of the character the limit falls in.
    qsizetype end = qsizetype(maximumLabelBytes);
    while (end > 0 && (std::uint8_t(bytes[end]) & 0xC0) == 0x80)
        --end;
    return std::string(bytes.constData(), std::size_t(end));
}

JSON encode(const std::vector<AccessibilityElement>& elements, std::size_t sizeLimit)
{
    JSON list = JSON::array();
    // The envelope and the brackets, with room to spare.
    std::size_t size = 64;
    for (const AccessibilityElement& element : elements) {
        if (list.size() >= maximumElements)
            break;
        JSON encoded = encodeElement(element);
        const std::size_t grown = encoded.dump().size() + 1;
        if (size + grown > sizeLimit)
            break;
        size += grown;
        list.push_back(std::move(encoded));
    }
    return { { "type", "accessibility-tree" }, { "elements", std::move(list) } };
}

std::optional<std::vector<AccessibilityElement>> decode(const JSON& answer)
{
    if (!answer.is_object() || answer.value("type", "") != "accessibility-tree")
        return std::nullopt;
    const auto list = answer.find("elements");
    if (list == answer.end() || !list->is_array() || list->empty())
        return std::nullopt;
    std::vector<AccessibilityElement> elements;
    for (const JSON& value : *list) {
        if (elements.size() >= maximumElements)
            break;
        if (auto element = decodeElement(value))
            elements.push_back(std::move(*element));
    }
    if (elements.empty() || elements.front().role != Role::application)
        return std::nullopt;
    return elements;
}

} // namespace vorlix::standin::accessibilitytree
