/*
 * Defines the requests a client can send to the project server and how each maps to JSON. One
 * macro list is expanded into the Type enumerators, the alternatives of Value and the union's case
 * names, so a position means the same request in all three. The case structs describe their keys
 * through codingFields(), except StartRestorePreview, which has a codec of its own. A sender wraps
 * a case struct in AppServerClientMessage; a receiver looks at type() or at the alternative held
 * in `value`.
 */
#pragma once

#include "AI/Agent/ContentPart.h"
#include "AI/Model/AIModel.h"
#include "ProjectProtocol/Protocol/AppServerProjectRecord.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "ProjectProtocol/Protocol/AppServerUpgradeClassicProjectPayload.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "Base/Core/Data.h"
#include "Base/JSON/JSONCoding.h"
#include "Service/Records/Identifiers.h"
#include "Foundation/Git/GitCommit.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Foundation/Platforms/SystemAdditions.h"
#include "Simulator/Display/Appearance.h"
#include "Simulator/Display/ContentSizeCategory.h"
#include "Simulator/Display/DeviceOrientation.h"
#include "Simulator/Display/RotationDirection.h"
#include "Simulator/Preview/PreviewSlotID.h"

#include <QUrl>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace vorlix {

// Reads only absolute URLs, strictly parsed: a clone source from a peer must name its host.
struct AbsoluteURLCoding {
    // Writing does not test the URL; the rule about absolute URLs is applied on reading.
    static JSON encode(const QUrl& url, const Encoding& e) { return e.encode(url); }
    // Reports data corruption for a URL without a scheme, so decoding never yields a relative one.
    static QUrl decode(const Decoding& d);
};

// A set of paths travels as an array in the set's order; repeats collapse on reading.
struct ProjectFilePathSetCoding {
    // The set is sorted, so equal sets give the same array whatever order their paths were added
    // in.
    static JSON encode(const std::set<ProjectFilePath>& paths, const Encoding& e);
    // The array is read as a list first and then put into a set: an array of "b", "a", "b" gives a
    // set of two paths.
    static std::set<ProjectFilePath> decode(const Decoding& d);
};

// Every request a client can make, once, in the wire's order of cases: its "type" text (also
// its enumerator's name) and its case struct. Type, Value and the union's case names are made
// from this list, so a new request is written here and in its struct only; the server's request
// router then does not build until the request has an operation.
#define VORLIX_APP_SERVER_CLIENT_MESSAGES(X) \
    X(createProject, CreateProject) \
    X(importGitHubProject, ImportGitHubProject) \
    X(upgradeClassicProject, UpgradeClassicProject) \
    X(deleteProject, DeleteProject) \
    X(updateProject, UpdateProject) \
    X(refreshProjects, RefreshProjects) \
    X(refreshGitHubBranchState, RefreshGitHubBranchState) \
    X(writeFile, WriteFile) \
    X(addLocalFiles, AddLocalFiles) \
    X(deleteFiles, DeleteFiles) \
    X(setActiveConversation, SetActiveConversation) \
    X(setConversationModel, SetConversationModel) \
    X(sendMessage, SendMessage) \
    X(stopAgent, StopAgent) \
    X(resolveASCSetup, ResolveASCSetup) \
    X(respondToQuestion, RespondToQuestion) \
    X(loadTranscriptHistory, LoadTranscriptHistory) \
    X(startRestorePreview, StartRestorePreview) \
    X(cancelRestorePreview, CancelRestorePreview) \
    X(applyRestore, ApplyRestore) \
    X(simulatorRun, SimulatorRun) \
    X(simulatorActivateSlot, SimulatorActivateSlot) \
    X(simulatorHandleFirstFrame, SimulatorHandleFirstFrame) \
    X(simulatorToggleAppearance, SimulatorToggleAppearance) \
    X(simulatorSetAppearance, SimulatorSetAppearance) \
    X(simulatorSetOrientation, SimulatorSetOrientation) \
    X(simulatorRotate, SimulatorRotate) \
    X(simulatorToggleKeyboard, SimulatorToggleKeyboard) \
    X(simulatorSetContentSizeCategory, SimulatorSetContentSizeCategory) \
    X(simulatorToggleIncreaseContrast, SimulatorToggleIncreaseContrast) \
    X(simulatorGoHome, SimulatorGoHome) \
    X(simulatorLock, SimulatorLock) \
    X(simulatorActivateSiri, SimulatorActivateSiri) \
    X(simulatorPressSideButton, SimulatorPressSideButton) \
    X(simulatorPressActionButton, SimulatorPressActionButton) \
    X(simulatorOpenAppSwitcher, SimulatorOpenAppSwitcher) \
    X(requestSimulatorStream, RequestSimulatorStream) \
    X(simulatorStreamAnswer, SimulatorStreamAnswer) \
    X(simulatorStreamICECandidate, SimulatorStreamICECandidate) \
    X(stopSimulatorStream, StopSimulatorStream) \
    X(subscribeResource, SubscribeResource) \
    X(unsubscribeResource, UnsubscribeResource)

namespace detail {

// The variant of every case after the first, for a list that writes a comma before each case.
template<class, class... Cases>
using VariantOfTail = std::variant<Cases...>;

} // namespace detail

// Everything a client asks of the project server. None has a reply: results come back as
// subscription events. Written as one flat object, "type" first and the case's keys after it.
class AppServerClientMessage {
public:
    // Enumerators count from 0 in list order, which makes each equal to its case's index in Value:
    // createProject is 0, importGitHubProject 1, deleteProject 3. Do not give an enumerator a
    // value of its own; type() and typeName() convert between number and position by a plain cast.
    enum class Type {
#define VORLIX_CLIENT_MESSAGE_TYPE(name, Case) name,
        VORLIX_APP_SERVER_CLIENT_MESSAGES(VORLIX_CLIENT_MESSAGE_TYPE)
#undef VORLIX_CLIENT_MESSAGE_TYPE
    };

    // A request about a project that carries nothing else.
    template<Type>
    struct ProjectRequest {
        // The template argument is not used inside the struct; it makes each request a type of its
        // own. StopAgent and ApplyRestore hold the same field, yet as distinct alternatives
        // std::get_if can tell them apart and a message can be built from either without naming
        // its index.
        AgentProjectID projectID;
        // Inside the template, ProjectRequest means the current instantiation, so each request
        // gets member pointers into its own type.
        static constexpr auto codingFields() { return std::tuple { jsonField("projectID", &ProjectRequest::projectID) }; }
    };

    // A request about one preview slot of a project that carries nothing else.
    template<Type>
    struct SlotRequest {
        // A slot is named together with its project, here and in the simulator requests that carry
        // a value as well.
        AgentProjectID projectID;
        PreviewSlotID slotID;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("projectID", &SlotRequest::projectID), jsonField("slotID", &SlotRequest::slotID) };
        }
    };

    // The ID comes with the request, so a client can name the new project in later requests
    // although no reply tells it one. It is called `id` here but travels as "projectID", the key
    // the other project requests use.
    struct CreateProject {
        AgentProjectID id;
        std::string name;
        // Older clients leave these out: iPhone alone, no additions.
        SupportedPlatforms platforms { true, false, false, false };
        SystemAdditions systemAdditions {};
        static constexpr auto codingFields()
        {
            // Defaulted marks the keys that may be missing; the member then keeps its initial
            // value. A message with only "projectID" and "name" therefore reads as an iPhone
            // project without additions.
            return std::tuple {
                jsonField("projectID", &CreateProject::id),
                jsonField("name", &CreateProject::name),
                jsonField("platforms", &CreateProject::platforms, JSONField::Defaulted),
                jsonField("systemAdditions", &CreateProject::systemAdditions, JSONField::Defaulted),
            };
        }
    };

    struct ImportGitHubProject {
        AgentProjectID id;
        std::string name;
        // Read through AbsoluteURLCoding, so a message whose URL has no scheme fails to decode and
        // no import request comes out of it.
        QUrl cloneURL;
        std::string sourceRepository;
        // The zero only gives the member a definite value before the fields are read; the key is
        // not marked Defaulted.
        std::int64_t installationID = 0;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &ImportGitHubProject::id),
                jsonField("name", &ImportGitHubProject::name),
                jsonCustomField<AbsoluteURLCoding>("cloneURL", &ImportGitHubProject::cloneURL),
                jsonField("sourceRepository", &ImportGitHubProject::sourceRepository),
                jsonField("installationID", &ImportGitHubProject::installationID),
            };
        }
    };

    // Everything sits in one nested object under "payload". Unlike the other requests about a
    // project, this one has no "projectID" key at the top level.
    struct UpgradeClassicProject {
        AppServerUpgradeClassicProjectPayload payload;
        static constexpr auto codingFields() { return std::tuple { jsonField("payload", &UpgradeClassicProject::payload) }; }
    };

    struct UpdateProject {
        AgentProjectID projectID;
        // The record is sent whole, with no mark of which of its fields changed.
        AppServerProjectRecord record;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("projectID", &UpdateProject::projectID), jsonField("record", &UpdateProject::record) };
        }
    };

    // With no fields to list, the object on the wire holds its "type" alone.
    struct RefreshProjects {
        static constexpr auto codingFields() { return std::tuple {}; }
    };

    struct WriteFile {
        AgentProjectID projectID;
        ProjectFilePath path;
        // Travels as a JSON string, so it has to be text: JSON has no form for arbitrary bytes.
        std::string content;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &WriteFile::projectID),
                jsonField("path", &WriteFile::path),
                jsonField("content", &WriteFile::content),
            };
        }
    };

    // In order, repeats kept.
    struct AddLocalFiles {
        AgentProjectID projectID;
        // A vector, unlike the set in DeleteFiles: an array of "b", "a", "b" arrives as three
        // entries in that order.
        std::vector<ProjectFilePath> paths;
        static constexpr auto codingFields()
        {
            return std::tuple { jsonField("projectID", &AddLocalFiles::projectID), jsonField("paths", &AddLocalFiles::paths) };
        }
    };

    struct DeleteFiles {
        AgentProjectID projectID;
        // A set, since deleting a path twice means no more than deleting it once. The plain field
        // coding is replaced by ProjectFilePathSetCoding, which fixes the form on the wire as an
        // array.
        std::set<ProjectFilePath> paths;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &DeleteFiles::projectID),
                jsonCustomField<ProjectFilePathSetCoding>("paths", &DeleteFiles::paths),
            };
        }
    };

    // No conversation: none is active.
    struct SetActiveConversation {
        AgentProjectID projectID;
        // An absent value is a request in itself, to have no active conversation, and must not be
        // taken for a field to ignore.
        std::optional<Conversation::ID> conversationID;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &SetActiveConversation::projectID),
                jsonField("conversationID", &SetActiveConversation::conversationID),
            };
        }
    };

    struct SetConversationModel {
        AgentProjectID projectID;
        Conversation::ID conversationID;
        // A starting value for the struct, not a fallback for a missing key. In SendMessage the
        // model is optional instead.
        AIModel::Family model = AIModel::Family::sonnet;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &SetConversationModel::projectID),
                jsonField("conversationID", &SetConversationModel::conversationID),
                jsonField("model", &SetConversationModel::model),
            };
        }
    };

    // The conversation, the custom instructions and the model can each be absent independently of
    // the others; nothing here ties one to another, so a handler has to deal with every
    // combination.
    struct SendMessage {
        AgentProjectID projectID;
        std::optional<Conversation::ID> conversationID;
        // Order is kept. The type also admits an empty list, so a handler cannot count on a first
        // part.
        std::vector<ContentPart> parts;
        std::optional<std::string> customInstructions;
        std::optional<AIModel::Family> model;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &SendMessage::projectID),
                jsonField("conversationID", &SendMessage::conversationID),
                jsonField("parts", &SendMessage::parts),
                jsonField("customInstructions", &SendMessage::customInstructions),
                jsonField("model", &SendMessage::model),
            };
        }
    };

    // Two keys differ from their members: requestID travels as "requestId" and approved as
    // "allowed". The strings are the contract with the peer; a member can be renamed freely, a key
    // cannot.
    struct ResolveASCSetup {
        AgentProjectID projectID;
        std::string requestID;
        // Starts as false, so an answer built without setting it is a refusal.
        bool approved = false;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &ResolveASCSetup::projectID),
                jsonField("requestId", &ResolveASCSetup::requestID),
                jsonField("allowed", &ResolveASCSetup::approved),
            };
        }
    };

    struct RespondToQuestion {
        AgentProjectID projectID;
        std::string requestId;
        // Holds at most one answer for a key and iterates in key order, not in the order the
        // answers were given.
        std::map<std::string, std::string> answers;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &RespondToQuestion::projectID),
                jsonField("requestId", &RespondToQuestion::requestId),
                jsonField("answers", &RespondToQuestion::answers),
            };
        }
    };

    struct LoadTranscriptHistory {
        AgentProjectID projectID;
        // Signed, with no range set here: zero or a negative number reaches the handler as it was
        // sent.
        std::int64_t turnLoadLimit = 0;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &LoadTranscriptHistory::projectID),
                jsonField("turnLoadLimit", &LoadTranscriptHistory::turnLoadLimit),
            };
        }
    };

    // Coded by hand: a commit ID has no empty value to start from.
    struct StartRestorePreview {
        // There is no codingFields() in this struct. A field added here has to be added to both
        // encode() and decode() of its JSONCodec as well, or it is silently left off the wire.
        AgentProjectID projectID;
        GitCommit::ID commitID;
    };

    // Carries the wanted appearance itself, where SimulatorToggleAppearance carries only the slot
    // and leaves the outcome to the current state.
    struct SimulatorSetAppearance {
        AgentProjectID projectID;
        PreviewSlotID slotID;
        Appearance appearance = Appearance::light;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &SimulatorSetAppearance::projectID),
                jsonField("slotID", &SimulatorSetAppearance::slotID),
                jsonField("appearance", &SimulatorSetAppearance::appearance),
            };
        }
    };

    // Names the orientation to end in, whatever the present one is; SimulatorRotate is the
    // relative form.
    struct SimulatorSetOrientation {
        AgentProjectID projectID;
        PreviewSlotID slotID;
        DeviceOrientation orientation = DeviceOrientation::portrait;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &SimulatorSetOrientation::projectID),
                jsonField("slotID", &SimulatorSetOrientation::slotID),
                jsonField("orientation", &SimulatorSetOrientation::orientation),
            };
        }
    };

    // Gives a direction only. The orientation that results depends on the one before, which the
    // message does not carry, so repeating it is not the same as sending it once.
    struct SimulatorRotate {
        AgentProjectID projectID;
        PreviewSlotID slotID;
        RotationDirection direction = RotationDirection::left;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &SimulatorRotate::projectID),
                jsonField("slotID", &SimulatorRotate::slotID),
                jsonField("direction", &SimulatorRotate::direction),
            };
        }
    };

    struct SimulatorSetContentSizeCategory {
        AgentProjectID projectID;
        PreviewSlotID slotID;
        // A starting value, replaced when the "category" key is read.
        ContentSizeCategory category = ContentSizeCategory::large;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &SimulatorSetContentSizeCategory::projectID),
                jsonField("slotID", &SimulatorSetContentSizeCategory::slotID),
                jsonField("category", &SimulatorSetContentSizeCategory::category),
            };
        }
    };

    // The client gives the SDP answer, so the offer has to come from the server's side; no request
    // in the list carries one. The description is kept as plain text and not parsed here.
    struct SimulatorStreamAnswer {
        AgentProjectID projectID;
        PreviewSlotID slotID;
        std::string sdp;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &SimulatorStreamAnswer::projectID),
                jsonField("slotID", &SimulatorStreamAnswer::slotID),
                jsonField("sdp", &SimulatorStreamAnswer::sdp),
            };
        }
    };

    // One ICE candidate for each message, so a client can send candidates one by one as it finds
    // them instead of holding back its answer until it has them all.
    struct SimulatorStreamICECandidate {
        AgentProjectID projectID;
        PreviewSlotID slotID;
        std::string candidate;
        // As in WebRTC, the position of the media section in the SDP that the candidate belongs
        // to, counted from 0. sdpMid identifies that section by its tag instead and may be absent.
        std::int32_t sdpMLineIndex = 0;
        std::optional<std::string> sdpMid;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("projectID", &SimulatorStreamICECandidate::projectID),
                jsonField("slotID", &SimulatorStreamICECandidate::slotID),
                jsonField("candidate", &SimulatorStreamICECandidate::candidate),
                jsonField("sdpMLineIndex", &SimulatorStreamICECandidate::sdpMLineIndex),
                jsonField("sdpMid", &SimulatorStreamICECandidate::sdpMid),
            };
        }
    };

    // The payload is the resource's parameters, encoded by the client; not looked into here.
    struct SubscribeResource {
        // Brought by the client, as no reply could hand one out. UnsubscribeResource names the
        // subscription by this ID alone, so the client has to keep it.
        AppServerSubscriptionID subscriptionID { std::string() };
        // Open text, not an enumeration: a kind this header knows nothing of still decodes, and it
        // is the handler that has to refuse it. handlerName() puts it into the log's name for the
        // message.
        std::string kind;
        Data payload;
        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("subscriptionID", &SubscribeResource::subscriptionID),
                jsonField("kind", &SubscribeResource::kind),
                jsonField("payload", &SubscribeResource::payload),
            };
        }
    };

    // Repeats neither the kind nor the payload, so the receiver has to find what to end from the
    // ID.
    struct UnsubscribeResource {
        AppServerSubscriptionID subscriptionID { std::string() };
        static constexpr auto codingFields() { return std::tuple { jsonField("subscriptionID", &UnsubscribeResource::subscriptionID) }; }
    };

    using DeleteProject = ProjectRequest<Type::deleteProject>;
    using RefreshGitHubBranchState = ProjectRequest<Type::refreshGitHubBranchState>;
    using StopAgent = ProjectRequest<Type::stopAgent>;
    using CancelRestorePreview = ProjectRequest<Type::cancelRestorePreview>;
    using ApplyRestore = ProjectRequest<Type::applyRestore>;
    using SimulatorRun = ProjectRequest<Type::simulatorRun>;
    using SimulatorActivateSlot = SlotRequest<Type::simulatorActivateSlot>;
    using SimulatorHandleFirstFrame = SlotRequest<Type::simulatorHandleFirstFrame>;
    using SimulatorToggleAppearance = SlotRequest<Type::simulatorToggleAppearance>;
    using SimulatorToggleKeyboard = SlotRequest<Type::simulatorToggleKeyboard>;
    using SimulatorToggleIncreaseContrast = SlotRequest<Type::simulatorToggleIncreaseContrast>;
    using SimulatorGoHome = SlotRequest<Type::simulatorGoHome>;
    using SimulatorLock = SlotRequest<Type::simulatorLock>;
    using SimulatorActivateSiri = SlotRequest<Type::simulatorActivateSiri>;
    using SimulatorPressSideButton = SlotRequest<Type::simulatorPressSideButton>;
    using SimulatorPressActionButton = SlotRequest<Type::simulatorPressActionButton>;
    using SimulatorOpenAppSwitcher = SlotRequest<Type::simulatorOpenAppSwitcher>;
    using RequestSimulatorStream = SlotRequest<Type::requestSimulatorStream>;
    using StopSimulatorStream = SlotRequest<Type::stopSimulatorStream>;

// Each case is written with a comma before it, so the expansion begins with a comma. The `void`
// fills the place in front of it and VariantOfTail drops it again: VariantOfTail<void,
// CreateProject, ImportGitHubProject> is std::variant<CreateProject, ImportGitHubProject>. The
// structs and aliases above must be declared first, as the list names them.
#define VORLIX_CLIENT_MESSAGE_CASE(name, Case) , Case
    using Value = detail::VariantOfTail<void VORLIX_APP_SERVER_CLIENT_MESSAGES(VORLIX_CLIENT_MESSAGE_CASE)>;
#undef VORLIX_CLIENT_MESSAGE_CASE

    // The message's only state. type() and handlerName() are worked out from the alternative held
    // at the moment, so assigning another case changes them too.
    Value value;

    // Not explicit, so a case struct can be passed wherever a message is expected. The constraint
    // removes this constructor for arguments no Value can be built from. Forwarding moves a
    // temporary case and copies a named one.
    template<class Case>
    requires std::is_constructible_v<Value, Case&&> AppServerClientMessage(Case&& message) : value(std::forward<Case>(message)) { }
    // For a caller that already holds the whole variant; explicit, and the argument is moved into
    // place.
    explicit AppServerClientMessage(Value message) : value(std::move(message)) { }

    // Correct only while Type and Value are expanded from the same list: a StopAgent is
    // alternative 13, and Type::stopAgent is 13.
    Type type() const { return static_cast<Type>(value.index()); }
    // The "type" text of a case.
    static std::string_view typeName(Type type);
    // How the server's log names the message when its handling fails: the "type" text, or
    // "subscribe(<kind>)" for a subscription.
    std::string handlerName() const;
};

// Declared ahead of the union below, because C++ requires an explicit specialisation to be
// declared before a use that would instantiate the general template for the same type.
template<>
struct JSONCodec<AppServerClientMessage::StartRestorePreview> {
    static JSON encode(const AppServerClientMessage::StartRestorePreview& message, const Encoding& e);
    static AppServerClientMessage::StartRestorePreview decode(const Decoding& d);
};

// Describes Value to the JSON union coding: the key that tells the cases apart and the text for
// each. Entry i of `cases` belongs to alternative i, which typeName() relies on too.
template<>
struct JSONUnion<AppServerClientMessage::Value> {
    static constexpr std::string_view typeName = "AppServerClientMessage";
    static constexpr std::string_view discriminatorTypeName = "TypeIdentifier";
    static constexpr std::string_view discriminator = "type";
    // The text is the enumerator's name turned into a string, so renaming an entry of the list
    // also changes what is written on the wire, and a peer that knows the old name no longer
    // understands it.
    static constexpr JSONUnionCase cases[] = {
#define VORLIX_CLIENT_MESSAGE_NAME(name, Case) { #name },
        VORLIX_APP_SERVER_CLIENT_MESSAGES(VORLIX_CLIENT_MESSAGE_NAME)
#undef VORLIX_CLIENT_MESSAGE_NAME
    };
};

// Comes after both specialisations, which the union's coding depends on. Its counterpart,
// VORLIX_JSON_UNION_INSTANTIATE, stands in the .cpp file; the two name the same type and have to
// be changed together.
VORLIX_JSON_UNION_EXTERN(AppServerClientMessage::Value);

} // namespace vorlix
