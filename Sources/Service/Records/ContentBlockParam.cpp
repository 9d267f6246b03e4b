/*
 * Writes message blocks and feedback images as JSON. Both share one helper for the image object,
 * which a message block nests under "source" and a feedback image uses as its whole body.
 */
#include "Service/Records/ContentBlockParam.h"

namespace vorlix {

namespace {

JSON base64Source(ImageMediaType mediaType, const Data& data, const Encoding& e)
{
    JSON source = JSON::object();
    source.emplace("type", "base64");
    source.emplace("media_type", e.encode(mediaType));
    source.emplace("data", e.encode(data));
    return source;
}

} // namespace

JSON JSONCodec<ContentBlockParam>::encode(const ContentBlockParam& block, const Encoding& e)
{
    JSON object = JSON::object();
    if (const auto* text = std::get_if<ContentBlockParam::Text>(&block.value)) {
        object.emplace("type", "text");
        object.emplace("text", text->text);
        return object;
    }
    // Text has returned by now, so Image is the only alternative left; a third one in the variant
    // would make std::get throw here.
    const auto& image = std::get<ContentBlockParam::Image>(block.value);
    object.emplace("type", "image");
    object.emplace("source", base64Source(image.mediaType, image.data, e));
    return object;
}

JSON JSONCodec<FeedbackImage>::encode(const FeedbackImage& image, const Encoding& e)
{
    return base64Source(image.mediaType, image.data, e);
}

} // namespace vorlix
