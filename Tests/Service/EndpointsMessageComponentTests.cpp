#include "Service/Endpoints/ClassicProjectEndpoints.h"

#include <gtest/gtest.h>

using namespace vorlix;

TEST(EndpointsMessageComponent, ReadsOnlyTheKeyOfItsCase)
{
    const struct {
        const char* json;
        MessageComponent expected;
    } cases[] = {
        { R"({"type":"status","data":{"status":"Thinking","message":"ignored"}})", { MessageComponent::Status { "Thinking" } } },
        { R"({"type":"error","data":{"message":"Out of credits"}})", { MessageComponent::Failure { "Out of credits" } } },
        { R"({"type":"success","data":{"messages":[],"status":"ignored"}})", { MessageComponent::Success {} } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSONDecoder().decode<MessageComponent>(std::string_view(c.json)), c.expected) << c.json;
}

TEST(EndpointsMessageComponent, RefusesUnknownTypesAndMissingData)
{
    for (const char* json : {
             R"({"type":"progress","data":{"status":"x"}})",
             R"({"type":"Error","data":{"message":"x"}})",
             R"({"type":"error"})",
             R"({"type":"error","data":{"status":"x"}})",
             R"({"type":"status","data":"x"})",
         })
        EXPECT_THROW(JSONDecoder().decode<MessageComponent>(std::string_view(json)), DecodingError) << json;
}

TEST(EndpointsClassicRecords, WriteOnlyWhatIsGivenAndReadOnlyExactForms)
{
    const JSONEncoder encoder;
    EXPECT_EQ(encoder.encode(ImportProjectRequest { "struct App {}", std::nullopt, std::nullopt, std::nullopt, std::nullopt }),
        R"({"code":"struct App {}"})");
    EXPECT_EQ(encoder.encode(ImportProjectRequest { "x", "star", "red", std::nullopt, "black" }),
        R"({"code":"x","icon_symbol":"star","accent_color":"red","background_color":"black"})");
    EXPECT_EQ(encoder.encode(UploadAppIconRequest { AppIcon::MediaType::iconComposer, "UEs=" }),
        R"({"media_type":"application\/zip","data":"UEs="})");
    EXPECT_EQ(JSONDecoder().decode<UploadAppIconResponse>(std::string_view(R"({"app_icon_attachment_id":12})")).appIconAttachmentId, 12);
    EXPECT_THROW(JSONDecoder().decode<UploadAppIconResponse>(std::string_view(R"({"app_icon_attachment_id":"12"})")), DecodingError);
}
