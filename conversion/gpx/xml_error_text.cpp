/*
 * Turns an expat error code into an English message. The switch pairs each code that a document
 * can cause with a literal marked by N_, and every other code falls through to the text that the
 * expat library itself holds. Nothing is stored between calls and no parser is needed, so the
 * number alone decides the result.
 */
#include "gpx/xml_error_text.h"

#include "app/messages.h"

#include <expat.h>

namespace trallix {

// Never returns null, so a caller can build a message from the result without a check. What comes
// back is the English text; putting it into the language of the messages is left to Describe.
const char* XmlErrorText(int expatError)
{
    // The English as expat words it, for each code a document can cause.
    switch (static_cast<XML_Error>(expatError)) {
        case XML_ERROR_NO_MEMORY:
            return N_("out of memory");
        case XML_ERROR_SYNTAX:
            return N_("syntax error");
        case XML_ERROR_NO_ELEMENTS:
            return N_("no element found");
        case XML_ERROR_INVALID_TOKEN:
            return N_("not well-formed (invalid token)");
        case XML_ERROR_UNCLOSED_TOKEN:
            return N_("unclosed token");
        case XML_ERROR_PARTIAL_CHAR:
            return N_("partial character");
        case XML_ERROR_TAG_MISMATCH:
            return N_("mismatched tag");
        case XML_ERROR_DUPLICATE_ATTRIBUTE:
            return N_("duplicate attribute");
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
            return N_("junk after document element");
        case XML_ERROR_PARAM_ENTITY_REF:
            return N_("illegal parameter entity reference");
        case XML_ERROR_UNDEFINED_ENTITY:
            return N_("undefined entity");
        case XML_ERROR_RECURSIVE_ENTITY_REF:
            return N_("recursive entity reference");
        case XML_ERROR_ASYNC_ENTITY:
            return N_("asynchronous entity");
        case XML_ERROR_BAD_CHAR_REF:
            return N_("reference to invalid character number");
        case XML_ERROR_BINARY_ENTITY_REF:
            return N_("reference to binary entity");
        case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
            return N_("reference to external entity in attribute");
        case XML_ERROR_MISPLACED_XML_PI:
            return N_("XML or text declaration not at start of entity");
        case XML_ERROR_UNKNOWN_ENCODING:
            return N_("unknown encoding");
        case XML_ERROR_INCORRECT_ENCODING:
            return N_("encoding specified in XML declaration is incorrect");
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            return N_("unclosed CDATA section");
        case XML_ERROR_EXTERNAL_ENTITY_HANDLING:
            return N_("error in processing external entity reference");
        case XML_ERROR_NOT_STANDALONE:
            return N_("document is not standalone");
        case XML_ERROR_ENTITY_DECLARED_IN_PE:
            return N_("entity declared in parameter entity");
        case XML_ERROR_UNBOUND_PREFIX:
            return N_("unbound prefix");
        case XML_ERROR_UNDECLARING_PREFIX:
            return N_("must not undeclare prefix");
        case XML_ERROR_INCOMPLETE_PE:
            return N_("incomplete markup in parameter entity");
        case XML_ERROR_XML_DECL:
            return N_("XML declaration not well-formed");
        case XML_ERROR_TEXT_DECL:
            return N_("text declaration not well-formed");
        case XML_ERROR_PUBLICID:
            return N_("illegal character(s) in public id");
        // The two literals join into one text before N_ sees them, so the space that ends the
        // first one keeps "another" and "namespace" apart.
        case XML_ERROR_RESERVED_PREFIX_XML:
            return N_(
                "reserved prefix (xml) must not be undeclared or bound to another "
                "namespace name");
        case XML_ERROR_RESERVED_PREFIX_XMLNS:
            return N_("reserved prefix (xmlns) must not be declared or undeclared");
        case XML_ERROR_RESERVED_NAMESPACE_URI:
            return N_("prefix must not be bound to one of the reserved namespace names");
        // Codes for misuse of the parser leave the switch here, and so would a code that a later
        // expat adds, until it gets a case of its own.
        default:
            break;
    }
    // Expat has no text for XML_ERROR_NONE or for a number it does not know and gives null for
    // them; code 0, for example, ends as the empty string.
    const XML_LChar* own = XML_ErrorString(static_cast<XML_Error>(expatError));
    return own != nullptr ? own : "";
}

}  // namespace trallix
