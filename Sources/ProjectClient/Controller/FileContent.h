#pragma once

#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "ProjectProtocol/Subscriptions/Subscription.h"
#include "Service/Session/ObservedField.h"

#include <memory>
#include <optional>
#include <string>

namespace vorlix {

// The file open in a project's editor. Two values are the same open file only when they are
// the same object. Releasing it does not end its text subscription. Main thread only.
class FileContent {
public:
    using TextSubscription = std::shared_ptr<Subscription<FileTextSubscription>>;

    explicit FileContent(ProjectFilePath path, TextSubscription subscription = nullptr)
        : path(std::move(path))
    {
        this->subscription.set(std::move(subscription));
    }
    FileContent(const FileContent&) = delete;
    FileContent& operator=(const FileContent&) = delete;

    ObservedField<ProjectFilePath> path;
    ObservedField<TextSubscription, FieldWrites::notifyAlways> subscription;
    // None while the user has not edited the file.
    ObservedField<std::optional<std::string>> localText;

    // The local edit, else the server's text, else "".
    std::string text() const;
};

} // namespace vorlix
