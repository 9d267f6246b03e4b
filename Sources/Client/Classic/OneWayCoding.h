#pragma once

#include "Base/JSON/JSONRecord.h"

namespace vorlix {

// Records that travel in one direction only get a coder for that direction and none for the
// other, so writing a response record or reading a request fails to compile:
//
//     template<>
//     struct JSONCodec<User> : DecodeOnlyRecordCodec<User> {};

template<JSONRecordType T>
struct DecodeOnlyRecordCodec {
    static T decode(const Decoding& d)
    {
        if (d.isNull())
            d.throwTypeMismatch(codingTypeName<T>());
        T record {};
        decodeFields(record, d);
        return record;
    }
};

template<JSONRecordType T>
struct EncodeOnlyRecordCodec {
    static JSON encode(const T& record, const Encoding& e) { return encodeFields(record, e); }
};

} // namespace vorlix
