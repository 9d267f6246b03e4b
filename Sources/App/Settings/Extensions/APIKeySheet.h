#pragma once

#include "AI/Model/UserMCPServer.h"
#include "Base/Core/UUID.h"
#include "Service/MCP/MCPRegistryEntry.h"

#include <QDialog>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace vorlix {

// What the API-key sheet is opened for: a server about to be installed and the headers it needs.
struct APIKeyRequest {
    UUID id;
    UserMCPServer server;
    std::vector<MCPHeaderRequirement> requirements;
};

// Asks for the header values a server needs and hands them back built from the server's value
// templates. Requirements of one header name share one field. What is typed is the user's
// credential: it leaves this sheet only through onSubmit. Main thread.
class APIKeySheet : public QDialog {
public:
    using Values = std::map<std::string, std::string>;

    APIKeySheet(APIKeyRequest request, std::function<void(Values)> onSubmit, QWidget* parent = nullptr);

    const APIKeyRequest& request() const { return m_request; }
    // One per requirement, in their order; fields of one header name show one value.
    const std::vector<QLineEdit*>& fields() const { return m_fields; }
    QLineEdit* field(const std::string& name) const;
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The header values for what is typed: trimmed, put into each requirement's template; a
    // later requirement of the same name wins.
    static Values headerValues(const std::vector<MCPHeaderRequirement>& requirements, const std::map<std::string, std::string>& typed);
    // The field's title: the template's placeholder, else the header's name.
    static std::string fieldTitle(const MCPHeaderRequirement& requirement);

private:
    void refresh();
    void submit();

    APIKeyRequest m_request;
    std::function<void(Values)> m_onSubmit;
    std::map<std::string, std::string> m_values;
    std::vector<QLineEdit*> m_fields;
    QPushButton* m_connect;
    QPushButton* m_cancel;
};

} // namespace vorlix
