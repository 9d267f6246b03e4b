#pragma once

#include "Base/Settings/UserDefaults.h"
#include "Transcript/List/TranscriptImplementationKind.h"
#include "Transcript/List/TranscriptListContent.h"

#include <QWidget>

#include <memory>

namespace vorlix {

class DeclarativeTranscriptList;
class TranscriptCollectionView;

// The transcript list of a project window: the collection list, or the declarative one when the
// setting asks for it. A change of the setting replaces the shown list by a new one of the other
// kind, which starts afresh from the last content.
class TranscriptList final : public QWidget {
public:
    using Content = TranscriptListContent;

    explicit TranscriptList(const Content& content, std::shared_ptr<UserDefaults> defaults = UserDefaults::standard(), QWidget* parent = nullptr);
    ~TranscriptList() override;

    using QWidget::update;
    void update(const Content& content);

    TranscriptImplementationKind implementation() const { return m_implementation; }
    TranscriptCollectionView* collectionView() const;
    DeclarativeTranscriptList* declarativeList() const;

private:
    TranscriptImplementationKind readSetting() const;
    void show(TranscriptImplementationKind kind);

    std::shared_ptr<UserDefaults> m_defaults;
    UserDefaults::Observation m_observation;
    Content m_content;
    TranscriptImplementationKind m_implementation = defaultTranscriptImplementation;
    std::unique_ptr<QWidget> m_list;
};

} // namespace vorlix
