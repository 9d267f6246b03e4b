/*
 * Supplies a table that pairs client message types with their exact JSON, for tests to iterate
 * over. Fragments that recur in several rows are string-literal macros, which the preprocessor
 * places between raw literals so that the compiler joins them into one text. The table is built on
 * the first call to everyMessage, and later calls return a reference to the same vector. Since the
 * strings are exact, changing a key's order, its escaping or a number's form in the encoder means
 * changing the row too.
 */
#pragma once

// Every client message once, as the connection's encoder writes it.
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"

#include <string>
#include <vector>

namespace vorlix::test {

// The path a/b as a list of its bytes with the terminating zero included: 97 is a, 47 is the
// slash, 98 is b. The slash is a number here, so the escaping of slashes in strings does not touch
// it. Being macros, these names ignore the namespace around them and are visible in any file that
// includes this header.
#define PATH_AB R"({"_storage":{"nullTerminatedStorage":[97,47,98,0]}})"
// The bytes are signed, as in a C char array on platforms where char is signed. The letter é is C3
// A9 in UTF-8, that is 195 and 169, and subtracting 256 from each gives -61 and -87. An encoder
// that wrote unsigned bytes would still match PATH_AB but fail on this one.
#define PATH_E_ACUTE R"({"_storage":{"nullTerminatedStorage":[-61,-87,0]}})"
// The identifier is an object with a rawValue key, not a bare string, and its hex digits are upper
// case.
#define SUBSCRIPTION R"({"rawValue":"0F6E2B1C-3D4A-4B5C-8D9E-A0B1C2D3E4F5"})"

// An aggregate that the rows fill by position, so reordering its members would break the table
// below.
struct WireCase {
    // Must name the same message as the "type" string inside json. The two are written out
    // separately in each row, and nothing here compares them.
    AppServerClientMessage::Type type;
    std::string json; // exactly as the connection's encoder writes it
};

// One fixture per message, written from the message tables: keys in table order, optional
// keys left out, "/" escaped in URLs, dates as seconds since 2001, Base64 padded.
inline const std::vector<WireCase>& everyMessage()
{
    using Type = AppServerClientMessage::Type;
    // Raw literals keep backslashes, so \/ and \r\n reach the JSON as two-character escapes and
    // not as a slash or real line breaks. A row's text must not contain a closing parenthesis
    // followed by a quote, which would end the literal early. Keep the space between a literal and
    // a macro name: without it the name would be read as a user-defined literal suffix and not
    // expanded. Some rows probe edges on purpose visible in the text, such as an empty content
    // string, a path listed twice, a slot identifier with punctuation and the largest signed
    // 32-bit integer.
    static const std::vector<WireCase> cases = {
        { Type::createProject,
            R"({"type":"createProject","projectID":"p1","name":"My App","platforms":{"iPhone":true,"iPad":false,"macOS":true,"watchOS":false},)"
            R"("systemAdditions":{"widgets":true,"liveActivities":false,"controls":false,"shortcuts":true}})" },
        { Type::importGitHubProject,
            R"({"type":"importGitHubProject","projectID":"p1","name":"Repo","cloneURL":"https:\/\/github.com\/o\/r.git",)"
            R"("sourceRepository":"o\/r","installationID":42})" },
        { Type::upgradeClassicProject,
            R"({"type":"upgradeClassicProject","payload":{"id":"p1","name":"N","code":"let x = 1","version":"1.0","accentColor":"blue",)"
            R"("minOSVersion":"26.0","capabilityKeys":["camera"],"capabilityMessages":{"camera":"Scan"},"iconData":"AQID","iconIsComposer":false}})" },
        { Type::deleteProject, R"({"type":"deleteProject","projectID":"p1"})" },
        { Type::updateProject,
            R"({"type":"updateProject","projectID":"p1","record":{"name":"App","createdAt":10.5,"isRemix":true,)"
            R"("conversationID":"c1","conversations":[{"id":"c1","name":"First","createdAt":1,"lastMessageAt":2}],"githubBranch":"main"}})" },
        { Type::refreshProjects, R"({"type":"refreshProjects"})" },
        { Type::refreshGitHubBranchState, R"({"type":"refreshGitHubBranchState","projectID":"p1"})" },
        { Type::writeFile, R"({"type":"writeFile","projectID":"p1","path":)" PATH_E_ACUTE R"(,"content":""})" },
        { Type::addLocalFiles, R"({"type":"addLocalFiles","projectID":"p1","paths":[)" PATH_AB "," PATH_AB R"(]})" },
        { Type::deleteFiles, R"({"type":"deleteFiles","projectID":"p1","paths":[)" PATH_AB R"(]})" },
        { Type::setActiveConversation, R"({"type":"setActiveConversation","projectID":"p1"})" },
        { Type::setConversationModel, R"({"type":"setConversationModel","projectID":"p1","conversationID":"c1","model":"gpt5_5"})" },
        { Type::sendMessage,
            R"({"type":"sendMessage","projectID":"p1","conversationID":"c1","parts":[{"type":"text","text":"Hi \/ there"},)"
            R"({"type":"image","source":{"type":"base64","mediaType":"image\/png","data":"iVBO"}}],"customInstructions":"Be brief","model":"opus"})" },
        { Type::stopAgent, R"({"type":"stopAgent","projectID":"p1"})" },
        { Type::resolveASCSetup, R"({"type":"resolveASCSetup","projectID":"p1","requestId":"r1","allowed":true})" },
        { Type::respondToQuestion, R"({"type":"respondToQuestion","projectID":"p1","requestId":"q1","answers":{"Colour?":"Blue"}})" },
        { Type::loadTranscriptHistory, R"({"type":"loadTranscriptHistory","projectID":"p1","turnLoadLimit":20})" },
        { Type::startRestorePreview, R"({"type":"startRestorePreview","projectID":"p1","commitID":"abc123"})" },
        { Type::cancelRestorePreview, R"({"type":"cancelRestorePreview","projectID":"p1"})" },
        { Type::applyRestore, R"({"type":"applyRestore","projectID":"p1"})" },
        { Type::simulatorRun, R"({"type":"simulatorRun","projectID":"p1"})" },
        { Type::simulatorActivateSlot, R"({"type":"simulatorActivateSlot","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorHandleFirstFrame, R"({"type":"simulatorHandleFirstFrame","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorToggleAppearance, R"({"type":"simulatorToggleAppearance","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorSetAppearance, R"({"type":"simulatorSetAppearance","projectID":"p1","slotID":"s1","appearance":"dark"})" },
        { Type::simulatorSetOrientation, R"({"type":"simulatorSetOrientation","projectID":"p1","slotID":"s1","orientation":3})" },
        { Type::simulatorRotate, R"({"type":"simulatorRotate","projectID":"p1","slotID":"s1","direction":"left"})" },
        { Type::simulatorToggleKeyboard, R"({"type":"simulatorToggleKeyboard","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorSetContentSizeCategory,
            R"({"type":"simulatorSetContentSizeCategory","projectID":"p1","slotID":"s1","category":12})" },
        { Type::simulatorToggleIncreaseContrast, R"({"type":"simulatorToggleIncreaseContrast","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorGoHome, R"({"type":"simulatorGoHome","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorLock, R"({"type":"simulatorLock","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorActivateSiri, R"({"type":"simulatorActivateSiri","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorPressSideButton, R"({"type":"simulatorPressSideButton","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorPressActionButton, R"({"type":"simulatorPressActionButton","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorOpenAppSwitcher, R"({"type":"simulatorOpenAppSwitcher","projectID":"p1","slotID":"embedded:app.x|iPhone"})" },
        { Type::requestSimulatorStream, R"({"type":"requestSimulatorStream","projectID":"p1","slotID":"s1"})" },
        { Type::simulatorStreamAnswer,
            R"({"type":"simulatorStreamAnswer","projectID":"p1","slotID":"s1","sdp":"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"})" },
        { Type::simulatorStreamICECandidate,
            R"({"type":"simulatorStreamICECandidate","projectID":"p1","slotID":"s1","candidate":"candidate:1 1 UDP 1 10.0.0.1 5000 typ host",)"
            R"("sdpMLineIndex":2147483647,"sdpMid":"0"})" },
        { Type::stopSimulatorStream, R"({"type":"stopSimulatorStream","projectID":"p1","slotID":"s1"})" },
        { Type::subscribeResource,
            R"({"type":"subscribeResource","subscriptionID":)" SUBSCRIPTION
            R"(,"kind":"projectContent","payload":"eyJwcm9qZWN0SUQiOiJwMSJ9"})" },
        { Type::unsubscribeResource, R"({"type":"unsubscribeResource","subscriptionID":)" SUBSCRIPTION "}" },
    };
    // The vector has static storage, so the reference, and references to its rows, stay valid
    // until the program's static objects are destroyed.
    return cases;
}

} // namespace vorlix::test
