#include "Service/Records/AppIcon.h"
#include "Service/Records/ContentBlockParam.h"
#include "Service/Records/ImageMediaType.h"
#include "Service/Records/JSONObject.h"
#include "RecordsTestsSupport.h"

#include <QMimeDatabase>

#include <cmath>

namespace vorlix {
namespace {

using namespace vorlix::test;
using K = DecodingError::Case;
using V = JSONObject::Value;

TEST(RecordsContent, JSONObjectKeepsKinds)
{
    const auto object = JSONDecoder().decode<JSONObject>(std::string_view(
        R"({"s":"12","i":7,"d":2.5,"b":true,"n":null,"big":18446744073709551615,"a":[1,[{"x":[]}],null],"o":{"k":false}})"));
    EXPECT_EQ(object["s"], V { std::string("12") });
    EXPECT_EQ(object["i"], V { std::int64_t { 7 } });
    EXPECT_EQ(object["d"], V { 2.5 });
    EXPECT_EQ(object["b"], V { true });
    EXPECT_EQ(object["n"], V { nullptr });
    EXPECT_EQ(object["big"], V { 18446744073709551615.0 });
    EXPECT_EQ(object["missing"], std::nullopt);
    EXPECT_EQ(JSONEncoder().encode(object),
        R"({"a":[1,[{"x":[]}],null],"b":true,"big":1.8446744073709552e+19,"d":2.5,"i":7,"n":null,"o":{"k":false},"s":"12"})");

    EXPECT_NE(V { std::int64_t { 1 } }, V { 1.0 });
    EXPECT_NE(V { std::nan("") }, V { std::nan("") });
    EXPECT_EQ(V { 0.0 }, V { -0.0 });
    EXPECT_EQ(JSONDecoder().decode<JSONObject>(std::string_view(R"({"a":1,"b":2})")),
        JSONDecoder().decode<JSONObject>(std::string_view(R"({"b":2,"a":1})")));
    EXPECT_EQ(JSONDecoder().decode<V>(std::string_view("null")), V { nullptr });
    expectDecodingFailures<JSONObject>({ { "array", "[1]", K::typeMismatch, "", nullptr } });
}

TEST(RecordsContent, AppIconCarriesBase64Text)
{
    const char* forms[] = {
        R"({"media_type":"application/zip","data":"UEsDBA=="})",
        R"({"media_type":"image/png","data":""})",
        R"({"media_type":"image/jpeg","data":"not base64!"})",
    };
    for (const char* form : forms)
        EXPECT_EQ(reencoded<AppIcon>(form), compactJSON(form)) << form;

    const Data bytes { 0, 1, 2, 250 };
    EXPECT_EQ(AppIcon::make(AppIcon::MediaType::png, bytes).imageData(), bytes);
    EXPECT_EQ(AppIcon::make(AppIcon::MediaType::png, {}).imageData(), Data {});
    EXPECT_EQ((AppIcon { AppIcon::MediaType::png, "AQID\nAQID" }).imageData(), std::nullopt);
    EXPECT_NE(AppIcon::make(AppIcon::MediaType::png, bytes), AppIcon::make(AppIcon::MediaType::jpeg, bytes));
    EXPECT_TRUE((AppIcon { AppIcon::MediaType::iconComposer, "" }).isIconComposer());
    EXPECT_EQ(SymbolAppIconConfiguration::defaultConfiguration(), (SymbolAppIconConfiguration { "star.fill", "blue", "white", "blue" }));
    EXPECT_EQ(std::hash<SymbolAppIconConfiguration>()(SymbolAppIconConfiguration::defaultConfiguration()),
        std::hash<SymbolAppIconConfiguration>()(SymbolAppIconConfiguration { "star.fill", "blue", "white", "blue" }));

    expectDecodingFailures<AppIcon>({
        { "gif refused", R"({"media_type":"image/gif","data":""})", K::dataCorrupted, "media_type",
            "Cannot initialize MediaType from invalid String value image/gif" },
        { "data missing", R"({"media_type":"image/png"})", K::keyNotFound, "", nullptr },
        { "data null", R"({"media_type":"image/png","data":null})", K::valueNotFound, "data", nullptr },
    });
}

TEST(RecordsContent, MediaTypesFromContentTypes)
{
    const QMimeDatabase database;
    struct Case {
        const char* mime;
        std::optional<ImageMediaType> image;
        std::optional<AppIcon::MediaType> icon;
    };
    const Case cases[] = {
        { "image/jpeg", ImageMediaType::jpeg, AppIcon::MediaType::jpeg },
        { "image/png", ImageMediaType::png, AppIcon::MediaType::png },
        { "image/gif", ImageMediaType::gif, std::nullopt },
        { "image/webp", ImageMediaType::webp, std::nullopt },
        { "image/heif", std::nullopt, std::nullopt },
        { "text/plain", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        const QMimeType type = database.mimeTypeForName(QString::fromUtf8(c.mime));
        EXPECT_EQ(imageMediaType(type), c.image) << c.mime;
        EXPECT_EQ(AppIcon::mediaTypeFor(type), c.icon) << c.mime;
    }
    ASSERT_FALSE(supportedContentTypes().empty());
    EXPECT_EQ(supportedContentTypes().front().name(), QStringLiteral("image/jpeg"));
    expectDecodingFailures<ImageMediaType>({
        { "three-letter JPEG", R"("image/jpg")", K::dataCorrupted, "", nullptr },
        { "upper case", R"("IMAGE/PNG")", K::dataCorrupted, "", nullptr },
    });
}

TEST(RecordsContent, OutgoingBlocksAndFeedbackImages)
{
    const Data bytes { 1, 2, 3 };
    const JSONEncoder encoder;
    EXPECT_EQ(encoder.encode(ContentBlockParam(ContentBlockParam::Text { "" })), R"({"type":"text","text":""})");
    EXPECT_EQ(encoder.encode(ContentBlockParam(ContentBlockParam::Image { ImageMediaType::webp, bytes })),
        R"({"type":"image","source":{"type":"base64","media_type":"image\/webp","data":"AQID"}})");
    EXPECT_EQ(encoder.encode(ContentBlockParam(ContentBlockParam::Image { ImageMediaType::png, {} })),
        R"({"type":"image","source":{"type":"base64","media_type":"image\/png","data":""}})");
    EXPECT_EQ(
        encoder.encode(FeedbackImage { ImageMediaType::webp, bytes }), R"({"type":"base64","media_type":"image\/webp","data":"AQID"})");
}

} // namespace
} // namespace vorlix
