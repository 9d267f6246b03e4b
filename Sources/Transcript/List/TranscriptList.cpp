/*
 * Hosts one transcript list widget at a time and picks its class from the stored setting, at
 * construction and on each observed change. Updates go to the kept content first and then to the
 * live list, so a replacement starts from the latest turns.
 */
#include "Transcript/List/TranscriptList.h"

#include "Transcript/List/DeclarativeTranscriptList.h"
#include "Transcript/List/TranscriptCollectionView.h"

#include <QVBoxLayout>

namespace vorlix {

TranscriptList::TranscriptList(const Content& content, std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), m_defaults(std::move(defaults)), m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Going from no stored text to "AppKit" resolves to the same kind, so the list and its scroll
    // position stay.
    m_observation = m_defaults->observe(transcriptImplementationKey, [this](const auto&) {
        if (const auto kind = readSetting(); kind != m_implementation)
            show(kind);
    });
    show(readSetting());
}

TranscriptList::~TranscriptList() = default;

TranscriptImplementationKind TranscriptList::readSetting() const
{
    const auto raw = m_defaults->string(transcriptImplementationKey);
    // Absent and unknown text both give the default: "swiftui" matches no raw value, so it means
    // appKit.
    return raw ? transcriptImplementationKind(*raw).value_or(defaultTranscriptImplementation) : defaultTranscriptImplementation;
}

void TranscriptList::show(TranscriptImplementationKind kind)
{
    m_implementation = kind;
    m_list.reset();
    if (kind == TranscriptImplementationKind::declarativeUI)
        m_list = std::make_unique<DeclarativeTranscriptList>(m_content, this);
    else
        m_list = std::make_unique<TranscriptCollectionView>(m_content, this);
    // The list is also a child of this widget, but m_list deletes it before QWidget's destructor
    // deletes the remaining children.
    layout()->addWidget(m_list.get());
    // A child added to a parent already on screen stays hidden until shown.
    m_list->show();
}

void TranscriptList::update(const Content& content)
{
    assignContent(m_content, content);
    if (auto* list = collectionView())
        list->update(content);
    else if (auto* declarative = declarativeList())
        declarative->update(content);
}

TranscriptCollectionView* TranscriptList::collectionView() const
{
    return dynamic_cast<TranscriptCollectionView*>(m_list.get());
}

DeclarativeTranscriptList* TranscriptList::declarativeList() const
{
    return dynamic_cast<DeclarativeTranscriptList*>(m_list.get());
}

} // namespace vorlix
