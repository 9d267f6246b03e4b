#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONCodec.h"
#include "Service/Records/ImageMediaType.h"

#include <string>
#include <variant>

namespace vorlix {

// One block of a message the user sends, in the messages API's block form. Written only.
struct ContentBlockParam {
    struct Text {
        std::string text;
    };
    struct Image {
        ImageMediaType mediaType = ImageMediaType::png;
        Data data;
    };

    using Value = std::variant<Text, Image>;
    Value value;

    ContentBlockParam(Text text) : value(std::move(text)) { }
    ContentBlockParam(Image image) : value(std::move(image)) { }
};

// {"type": "text", "text": …} or {"type": "image", "source": {"type": "base64", "media_type": …, "data": …}}.
template<>
struct JSONCodec<ContentBlockParam> {
    static JSON encode(const ContentBlockParam& block, const Encoding& e);
};

// An image attached to a feedback report, written flat as {"type": "base64", "media_type", "data"}.
struct FeedbackImage {
    ImageMediaType mediaType = ImageMediaType::png;
    Data data;
};

template<>
struct JSONCodec<FeedbackImage> {
    static JSON encode(const FeedbackImage& image, const Encoding& e);
};

} // namespace vorlix
