#pragma once

#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Base/JSON/JSONCodec.h"

#include <string>

namespace vorlix {

// Why a property list could not be read.
class PropertyListError : public Error {
public:
    enum class Case { malformed };

    static PropertyListError malformed(std::string message) { return PropertyListError(std::move(message)); }

    Case errorCase() const { return Case::malformed; }
    std::string description() const override { return m_message; }
    std::string displayDescription() const override { return "The data couldn't be read because it isn't in the correct format."; }

private:
    explicit PropertyListError(std::string message) : m_message(std::move(message)) { }

    std::string m_message;
};

// Reads an XML or binary property list into the JSON value of the same shape, so records decode
// it with their JSON codecs: dictionaries become objects (keys in document order), arrays arrays,
// <string> strings, <true/>/<false/> Booleans, <integer> integers and <real> numbers. <date>
// and <data> become objects ({"date": text} and {"data": text}) so that no record field
// mistakes them for text. Throws PropertyListError on anything malformed.
JSON propertyListToJSON(const Data& bytes);

// The binary form ("bplist00") of an XML property list, for files that are kept in it, such as
// a built app's Info.plist. Throws PropertyListError when the text is not a property list.
Data binaryPropertyListFromXML(const Data& xml);

} // namespace vorlix
