/*
 * Builds certificate extensions, the fixed ones from OpenSSL's text form and the name lists from
 * structures. Both name lists go through generalName, so the names in a certificate and the names
 * an authority permits are encoded alike, apart from the mask on addresses. Two functions add to
 * the certificate they are given, while nameConstraintsFor hands its extension back to the caller.
 */
#include "host/cert/x509_extensions.hpp"

#include <cstdint>

namespace cert {

namespace {

GeneralNamePtr dnsName(const std::string& text)
{
    GeneralNamePtr name(GENERAL_NAME_new());
    ASN1_IA5STRING* value = ASN1_IA5STRING_new();
    if (!name || !value || ASN1_STRING_set(value, text.data(), static_cast<int>(text.size())) != 1) {
        ASN1_IA5STRING_free(value);
        return nullptr;
    }
    // From here the name owns the value; until this call it has to be freed by hand on failure.
    GENERAL_NAME_set0_value(name.get(), GEN_DNS, value);
    return name;
}

// An IP address; for a name constraint the address is followed by an all-ones mask of its length.
GeneralNamePtr ipName(const std::vector<std::uint8_t>& address, bool withMask)
{
    std::vector<std::uint8_t> bytes = address;
    if (withMask)
        bytes.insert(bytes.end(), address.size(), 0xFF);
    GeneralNamePtr name(GENERAL_NAME_new());
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    if (!name || !value || ASN1_OCTET_STRING_set(value, bytes.data(), static_cast<int>(bytes.size())) != 1) {
        ASN1_OCTET_STRING_free(value);
        return nullptr;
    }
    GENERAL_NAME_set0_value(name.get(), GEN_IPADD, value);
    return name;
}

GeneralNamePtr generalName(const ServedName& served, bool asConstraint)
{
    return served.kind == ServedName::Kind::Dns ? dnsName(served.text) : ipName(served.address, asConstraint);
}

}  // namespace

bool addTextExtension(X509* subject, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    // The context lets values that depend on the two certificates, such as key identifiers, be
    // worked out from them.
    X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
    ExtensionPtr ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so ext is still freed here.
    return ext && X509_add_ext(subject, ext.get(), -1) == 1;
}

bool addSubjectAltNames(X509* subject, const std::vector<ServedName>& names)
{
    GeneralNamesPtr all(GENERAL_NAMES_new());
    if (!all)
        return false;
    for (const auto& served : names) {
        GeneralNamePtr name = generalName(served, false);
        if (!name || sk_GENERAL_NAME_push(all.get(), name.get()) == 0)
            return false;
        // The stack owns the name only once the push has succeeded; releasing earlier would leak
        // it on failure.
        name.release();
    }
    // The list is encoded, not taken over, so all still frees it. An existing entry is replaced,
    // and the 0 marks the extension as not critical.
    return X509_add1_ext_i2d(subject, NID_subject_alt_name, all.get(), 0, X509V3_ADD_REPLACE) == 1;
}

ExtensionPtr nameConstraintsFor(const std::vector<ServedName>& names)
{
    NameConstraintsPtr constraints(NAME_CONSTRAINTS_new());
    if (!constraints || !(constraints->permittedSubtrees = sk_GENERAL_SUBTREE_new_null()))
        return nullptr;
    for (const auto& served : names) {
        GENERAL_SUBTREE* subtree = GENERAL_SUBTREE_new();
        GeneralNamePtr name = generalName(served, true);
        if (!subtree || !name || sk_GENERAL_SUBTREE_push(constraints->permittedSubtrees, subtree) == 0) {
            // Reached only while the subtree is not in the stack; after a successful push,
            // constraints frees it.
            GENERAL_SUBTREE_free(subtree);
            return nullptr;
        }
        // A new subtree comes with an empty base name, which would leak if it were simply
        // overwritten.
        GENERAL_NAME_free(subtree->base);
        subtree->base = name.release();
    }
    return ExtensionPtr(X509V3_EXT_i2d(NID_name_constraints, 1, constraints.get()));
}

}  // namespace cert
