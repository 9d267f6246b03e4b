#pragma once

#include "Base/Core/Data.h"
#include "Base/JSON/JSONCoding.h"

#include <optional>
#include <string>

namespace vorlix {

// The code-signing material the service delivers for building and uploading an app. It exists
// only at run time: never stored, and its debugging text never shows a secret.
struct DevelopmentSigningCredentials {
    struct Certificate {
        // A PKCS #12 file holding the certificate and its private key, in Base64.
        std::string p12Base64;
        std::string password;
        std::string identityName;

        // None when the text is not strict standard Base64.
        std::optional<Data> p12Data() const { return base64Decode(p12Base64); }
        // Names the identity; the file and its password are never shown.
        std::string description() const;

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("p12_base64", &Certificate::p12Base64),
                jsonField("password", &Certificate::password),
                jsonField("identity_name", &Certificate::identityName),
            };
        }
    };

    struct Profile {
        std::string mobileprovisionBase64;
        std::string uuid;
        std::string teamID;

        // None when the text is not strict standard Base64.
        std::optional<Data> mobileprovisionData() const { return base64Decode(mobileprovisionBase64); }
        std::string description() const;

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("mobileprovision_base64", &Profile::mobileprovisionBase64),
                jsonField("uuid", &Profile::uuid),
                jsonField("team_id", &Profile::teamID),
            };
        }
    };

    // An App Store Connect API key.
    struct ASCCredentials {
        std::string keyID;
        std::string issuerID;
        // The private key itself.
        std::string keyData;

        // Names the key; its private part is never shown.
        std::string description() const;

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("key_id", &ASCCredentials::keyID),
                jsonField("issuer_id", &ASCCredentials::issuerID),
                jsonField("key_data", &ASCCredentials::keyData),
            };
        }
    };

    Certificate certificate;
    Profile profile;
    std::string bundleID;
    std::optional<ASCCredentials> ascCredentials;

    // One line for logs: identities and identifiers only; the PKCS #12 file, its password and
    // the API key's private key are never shown.
    std::string description() const;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("certificate", &DevelopmentSigningCredentials::certificate),
            jsonField("profile", &DevelopmentSigningCredentials::profile),
            jsonField("bundle_id", &DevelopmentSigningCredentials::bundleID),
            jsonField("asc_credentials", &DevelopmentSigningCredentials::ascCredentials),
        };
    }
};

} // namespace vorlix
